-- What the checks in Ardour share: the plug-in in both formats on a track of its own, fed noise
-- on its four inputs and followed by a probe of its outputs, and the reporting of results.
local Support = { failures = 0 }

Support.ambisonicChannels = 4
local noiseName = "ACE Noise"
local probeName = "Vorlan Output Probe"
local noiseIndex, pluginIndex, probeIndex = 0, 1, 2
-- White noise at -18 dBFS on each input comes out between -13 and -18 dBFS; -40 dBFS leaves room for any
-- head or setting while still telling sound from a few stray samples.
local audibleFloor = ARDOUR.DSP.dB_to_coefficient(-40)
-- Long enough for a change of setting to pass the latency, the smoothing and the filters' tail.
local settleMicroseconds = 300000
local listenMicroseconds = 300000

function Support.check(ok, message)
	print((ok and "ok   " or "FAIL ") .. message)
	if not ok then Support.failures = Support.failures + 1 end
end

-- Closes the session and ends the interpreter with the verdict.
function Support.finish()
	close_session()
	if Support.failures > 0 then
		print(Support.failures .. " check(s) failed")
		os.exit(1)
	end
	print("all checks passed")
end

function Support.formats(lv2Uri)
	return {
		{ name = "LV2", id = lv2Uri, type = ARDOUR.PluginType.LV2 },
		{ name = "VST3", id = "Vorlan", type = ARDOUR.PluginType.VST3 },
	}
end

function Support.parameterControls(proc)
	local controls = {}
	local automatable = proc:to_automatable()
	for param in automatable:all_automatable_params():iter() do
		local control = automatable:automation_control(param, false)
		if not control:isnil() then controls[control:desc().label] = control end
	end
	return controls
end

local function insert(track, proc, index, what)
	assert(not proc:isnil(), what .. " could not be made")
	assert(track:add_processor_by_index(proc, index, nil, true) == 0, what .. " could not be inserted")
end

-- A track named after the format: noise, the plug-in, the probe. Returns the plug-in's insert
-- and the probe's memory, or nil when Ardour does not find the plug-in.
function Support.addChain(format)
	local tracks = Session:new_audio_track(Support.ambisonicChannels, Support.ambisonicChannels, nil, 1, format.name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert(tracks:size() == 1, "Ardour made no track")
	local track = tracks:front()
	insert(track, ARDOUR.LuaAPI.new_luaproc(Session, noiseName), noiseIndex, "the noise generator")
	local proc = ARDOUR.LuaAPI.new_plugin(Session, format.id, format.type, "")
	if proc:isnil() then
		Support.check(false, format.name .. ": Ardour finds no plug-in " .. format.id)
		return nil
	end
	insert(track, proc, pluginIndex, format.name .. " plug-in")
	local probe = ARDOUR.LuaAPI.new_luaproc(Session, probeName)
	insert(track, probe, probeIndex, "the output probe")
	return proc, probe:to_insert():plugin(0):to_luaproc():shmem()
end

-- The plug-in's insert and the probe's memory on the format's track of a loaded session.
function Support.findChain(format)
	local route = Session:route_by_name(format.name)
	assert(not route:isnil(), "the session has no track " .. format.name)
	local proc, probe = route:nth_plugin(pluginIndex), route:nth_plugin(probeIndex)
	assert(not proc:isnil() and proc:name() == "Vorlan", format.name .. ": the plug-in is not where it was saved")
	assert(not probe:isnil() and probe:name() == probeName, format.name .. ": the probe is not where it was saved")
	return proc, probe:to_insert():plugin(0):to_luaproc():shmem()
end

-- The probes' figures over a while of processing, once what came before has passed. The
-- probe's memory: a reset request, then a peak per channel, then a NaN count per channel.
function Support.listen(probes)
	ARDOUR.LuaAPI.usleep(settleMicroseconds)
	for _, probe in pairs(probes) do probe:atomic_set_int(0, 1) end
	ARDOUR.LuaAPI.usleep(listenMicroseconds)
	local figures = {}
	for name, probe in pairs(probes) do
		local peaks = probe:to_float(1):array()
		local nans = probe:to_float(1 + Support.ambisonicChannels):array()
		figures[name] = { peaks = {}, nans = 0 }
		for c = 1, Support.ambisonicChannels do
			figures[name].peaks[c] = peaks[c]
			figures[name].nans = figures[name].nans + nans[c]
		end
	end
	return figures
end

function Support.describePeaks(peaks)
	local words = {}
	for c = 1, #peaks do words[c] = string.format("%.1f", ARDOUR.DSP.accurate_coefficient_to_dB(peaks[c])) end
	return table.concat(words, " ") .. " dBFS"
end

-- Binaural sound on the first two outputs, the last two silent, no sample that is not a number.
function Support.checkSound(name, figures)
	local p = figures.peaks
	Support.check(figures.nans == 0, string.format("%s: %d samples not a number", name, figures.nans))
	Support.check(p[1] > audibleFloor and p[2] > audibleFloor and p[1] < 1 and p[2] < 1 and p[3] == 0 and p[4] == 0,
		name .. ": binaural on the first two outputs, the last two silent: " .. Support.describePeaks(p))
end

return Support
