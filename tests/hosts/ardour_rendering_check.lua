-- The rendering mode as a project carries it: a session saved with both plug-ins rendering
-- linearly, its saved states then given the parametric choice, reopened. The latency Ardour
-- reads must follow the mode, and the sound must go on.
-- Usage: ardour7-lua ardour_rendering_check.lua SESSION_DIR LV2_URI
local sessionDir, lv2Uri = arg[1], arg[2]
assert(sessionDir and lv2Uri, "usage: ardour_rendering_check.lua SESSION_DIR LV2_URI")
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local Support = dofile(here .. "ardour_check_support.lua")
local SavedState = dofile(here .. "ardour_saved_state.lua")
local check = Support.check

local sessionName = "rendering-check"
-- The parametric renderer's analysis window is twice as long, in samples, at 96 kHz.
local sampleRate = 96000
local linearLatencySamples = 512
local parametricLatencySamples = 1024
local parametricElement = "<Rendering>parametric</Rendering>"
-- The restored mode is prepared off the audio thread; the latency follows once it is ready.
local latencyPolls, pollMicroseconds = 50, 100000

local function settledLatency(proc, expected)
	local latency = proc:to_insert():signal_latency()
	for _ = 1, latencyPolls do
		if latency == expected then break end
		ARDOUR.LuaAPI.usleep(pollMicroseconds)
		latency = proc:to_insert():signal_latency()
	end
	return latency
end

assert(create_session(sessionDir, sessionName, sampleRate), "Ardour could not create a session in " .. sessionDir)
check(Session:sample_rate() == sampleRate, "session runs at " .. Session:sample_rate() .. " Hz")
local formats = Support.formats(lv2Uri)
for _, format in ipairs(formats) do
	local proc = Support.addChain(format)
	if proc then
		local latency = proc:to_insert():signal_latency()
		check(latency == linearLatencySamples, format.name .. ": linear rendering, latency " .. latency .. " samples")
	end
end
assert(Session:save_state("", false, false, false, false, false) == 0, "Ardour could not save the session")
close_session()

SavedState.addElement(sessionDir, sessionName, lv2Uri, parametricElement)

assert(load_session(sessionDir, sessionName), "Ardour could not reopen the session")
local probes = {}
for _, format in ipairs(formats) do
	local proc, probe = Support.findChain(format)
	probes[format.name] = probe
	local latency = settledLatency(proc, parametricLatencySamples)
	check(latency == parametricLatencySamples, format.name .. ": reopened parametric, latency " .. latency .. " samples")
end
local heard = Support.listen(probes)
for _, format in ipairs(formats) do
	Support.checkSound(format.name .. " parametric", heard[format.name])
end

Support.finish()
