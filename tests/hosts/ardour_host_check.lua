-- Loads the built LV2 and VST3 plug-ins into Ardour's own engine and checks what the DAW sees:
-- the plug-in found and inserted, its parameters by name, the latency it reports, sound through
-- it on a track, and a parameter set the way the DAW sets it.
-- Usage: ardour7-lua ardour_host_check.lua SESSION_DIR LV2_URI VST3_BUNDLE
local sessionDir, lv2Uri, vst3Bundle = arg[1], arg[2], arg[3]
assert(sessionDir and lv2Uri and vst3Bundle, "usage: ardour_host_check.lua SESSION_DIR LV2_URI VST3_BUNDLE")
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local Support = dofile(here .. "ardour_check_support.lua")
local check = Support.check

local sampleRate = 48000
local expectedLatencySamples = 512
local expectedParameters = { "Yaw", "Pitch", "Roll", "Width", "Gain" }
-- The lowest Gain (-90 dB) must take the output down by far more than any rendering change does.
local quietedByAtLeastDb = 60

assert(create_session(sessionDir, "host-check", sampleRate), "Ardour could not create a session in " .. sessionDir)
check(Session:nominal_sample_rate() == sampleRate, "session runs at " .. Session:nominal_sample_rate() .. " Hz")

local formats, probes = Support.formats(lv2Uri), {}
for _, format in ipairs(formats) do
	local proc, probe = Support.addChain(format)
	if proc then
		format.proc, probes[format.name] = proc, probe
		local plugin = proc:to_insert():plugin(0)
		local path = plugin:get_info().path
		-- Ardour lists a VST3 by the module inside the bundle; an LV2 by its URI alone.
		check(format.type ~= ARDOUR.PluginType.VST3 or path:sub(1, #vst3Bundle + 1) == vst3Bundle .. "/",
			format.name .. ": " .. plugin:name() .. " by " .. plugin:maker() .. " (" .. plugin:unique_id() .. ") from " .. path)
		local inputs, outputs = proc:input_streams():n_audio(), proc:output_streams():n_audio()
		check(inputs == Support.ambisonicChannels and outputs == Support.ambisonicChannels,
			string.format("%s: configured %d in, %d out", format.name, inputs, outputs))
		local controls = Support.parameterControls(proc)
		for _, name in ipairs(expectedParameters) do
			check(controls[name] ~= nil, format.name .. ": parameter " .. name)
		end
		local latency = proc:to_insert():signal_latency()
		check(latency == expectedLatencySamples, format.name .. ": latency " .. latency .. " samples")
	end
end

local heard = Support.listen(probes)
for _, format in ipairs(formats) do
	if heard[format.name] then Support.checkSound(format.name, heard[format.name]) end
end

-- The parameter as the DAW sets it: a control change, for LV2 a patch message.
for _, format in ipairs(formats) do
	local gain = format.proc and Support.parameterControls(format.proc)["Gain"]
	if gain then gain:set_value(gain:lower(), PBD.GroupControlDisposition.NoGroup) end
end
local quieted = Support.listen(probes)
for _, format in ipairs(formats) do
	if quieted[format.name] then
		local before, after = heard[format.name].peaks[1], quieted[format.name].peaks[1]
		check(after * ARDOUR.DSP.dB_to_coefficient(quietedByAtLeastDb) < before,
			format.name .. ": lowest Gain takes the left ear from " .. Support.describePeaks({ before })
			.. " to " .. Support.describePeaks({ after }))
	end
end

Support.finish()
