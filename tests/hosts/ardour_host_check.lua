-- Loads the built LV2 and VST3 plug-ins into Ardour's own engine and checks what the DAW sees:
-- the plug-in found and inserted, its parameters by name, the latency it reports, and audio
-- through it on a track (noise on the four inputs, binaural on the first two outputs, the last
-- two silent). Usage: ardour7-lua ardour_host_check.lua SESSION_DIR LV2_URI VST3_BUNDLE
local sessionDir, lv2Uri, vst3Bundle = arg[1], arg[2], arg[3]
assert(sessionDir and lv2Uri and vst3Bundle, "usage: ardour_host_check.lua SESSION_DIR LV2_URI VST3_BUNDLE")

local sampleRate = 48000
local expectedLatencySamples = 512
local expectedParameters = { "Yaw", "Pitch", "Roll", "Width", "Gain" }
local ambisonicChannels = 4
local binauralChannels = 2
-- White noise at -18 dBFS on each input comes out near -15 dBFS; -40 dBFS leaves room for any
-- head or setting while still telling sound from a few stray samples.
local audibleFloor = ARDOUR.DSP.dB_to_coefficient(-40)
-- The lowest Gain (-90 dB) must take the output down by far more than any rendering change does.
local quietedByAtLeastDb = 60
-- Long enough for a change of setting to pass the latency, the smoothing and the filters' tail.
local settleMicroseconds = 300000
local listenMicroseconds = 300000

local failures = 0
local function check(ok, message)
	print((ok and "ok   " or "FAIL ") .. message)
	if not ok then failures = failures + 1 end
end

local formats = {
	{ name = "LV2", id = lv2Uri, type = ARDOUR.PluginType.LV2 },
	{ name = "VST3", id = "Vorlan", type = ARDOUR.PluginType.VST3 },
}

local function parameterControls(proc)
	local controls = {}
	local automatable = proc:to_automatable()
	for param in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(param, false)
		if not control:isnil() then controls[control:desc().label] = control end
	end
	return controls
end

local function newTrack(name)
	local tracks = Session:new_audio_track(ambisonicChannels, ambisonicChannels, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert(tracks:size() == 1, "Ardour made no track")
	return tracks:front()
end

local function insert(track, proc, index, what)
	assert(not proc:isnil(), what .. " could not be made")
	assert(track:add_processor_by_index(proc, index, nil, true) == 0, what .. " could not be inserted")
end

-- Reads the probes' figures over a while of processing, once what came before has passed.
local function listen(probes)
	ARDOUR.LuaAPI.usleep(settleMicroseconds)
	for _, probe in pairs(probes) do probe:atomic_set_int(0, 1) end
	ARDOUR.LuaAPI.usleep(listenMicroseconds)
	local figures = {}
	for name, probe in pairs(probes) do
		local peaks = probe:to_float(1):array()
		local nans = probe:to_float(1 + ambisonicChannels):array()
		figures[name] = { peaks = {}, nans = 0 }
		for c = 1, ambisonicChannels do
			figures[name].peaks[c] = peaks[c]
			figures[name].nans = figures[name].nans + nans[c]
		end
	end
	return figures
end

local function describePeaks(peaks)
	local words = {}
	for c = 1, #peaks do words[c] = string.format("%.1f", ARDOUR.DSP.accurate_coefficient_to_dB(peaks[c])) end
	return table.concat(words, " ") .. " dBFS"
end

assert(create_session(sessionDir, "host-check", sampleRate), "Ardour could not create a session in " .. sessionDir)
check(Session:nominal_sample_rate() == sampleRate, "session runs at " .. Session:nominal_sample_rate() .. " Hz")

local probes = {}
for _, format in ipairs(formats) do
	local track = newTrack(format.name)
	insert(track, ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise"), 0, "the noise generator")
	local proc = ARDOUR.LuaAPI.new_plugin(Session, format.id, format.type, "")
	if proc:isnil() then
		check(false, format.name .. ": Ardour finds no plug-in " .. format.id)
	else
		local plugin = proc:to_insert():plugin(0)
		local path = plugin:get_info().path
		check(format.type ~= ARDOUR.PluginType.VST3 or path:sub(1, #vst3Bundle + 1) == vst3Bundle .. "/",
			format.name .. ": " .. plugin:name() .. " by " .. plugin:maker() .. " (" .. plugin:unique_id() .. ") from " .. path)
		insert(track, proc, 1, format.name .. " plug-in")
		local probe = ARDOUR.LuaAPI.new_luaproc(Session, "Vorlan Output Probe")
		insert(track, probe, 2, "the output probe")
		format.proc = proc
		probes[format.name] = probe:to_insert():plugin(0):to_luaproc():shmem()

		check(proc:input_streams():n_audio() == ambisonicChannels and proc:output_streams():n_audio() == ambisonicChannels,
			string.format("%s: configured %d in, %d out", format.name, proc:input_streams():n_audio(), proc:output_streams():n_audio()))
		local controls = parameterControls(proc)
		for _, name in ipairs(expectedParameters) do
			check(controls[name] ~= nil, format.name .. ": parameter " .. name)
		end
		local latency = proc:to_insert():signal_latency()
		check(latency == expectedLatencySamples, format.name .. ": latency " .. latency .. " samples")
	end
end

local heard = listen(probes)
for _, format in ipairs(formats) do
	local figures = heard[format.name]
	if figures then
		local p = figures.peaks
		check(figures.nans == 0, string.format("%s: %d samples not a number", format.name, figures.nans))
		check(p[1] > audibleFloor and p[2] > audibleFloor and p[1] < 1 and p[2] < 1 and p[3] == 0 and p[4] == 0,
			format.name .. ": binaural on the first two outputs, the last two silent: " .. describePeaks(p))
	end
end

-- The parameter as the DAW sets it (a control change, or for LV2 a patch message).
for _, format in ipairs(formats) do
	local gain = format.proc and parameterControls(format.proc)["Gain"]
	if gain then gain:set_value(gain:lower(), PBD.GroupControlDisposition.NoGroup) end
end
local quieted = listen(probes)
for _, format in ipairs(formats) do
	if quieted[format.name] then
		local before, after = heard[format.name].peaks[1], quieted[format.name].peaks[1]
		check(after * ARDOUR.DSP.dB_to_coefficient(quietedByAtLeastDb) < before,
			format.name .. ": lowest Gain takes the left ear from " .. describePeaks({ before }) .. " to " .. describePeaks({ after }))
	end
end

close_session()
if failures > 0 then
	print(failures .. " check(s) failed")
	os.exit(1)
end
print("all checks passed")
