ardour {
	["type"]    = "dsp",
	name        = "Vorlan Output Probe",
	category    = "Utility",
	license     = "MIT",
	author      = "Vorlan",
	description = [[Passes audio through and records, per channel, the peak and the number of samples that are not numbers, for the host check to read.]]
}

-- Shared memory: word 0 is a reset request (the check sets it, the audio thread clears it and
-- the figures); then one peak per channel, then one count of NaN samples per channel.
local maxChannels = 4
local resetWord = 0
local peaksWord = 1
local nansWord = peaksWord + maxChannels

function dsp_ioconfig ()
	return { { audio_in = maxChannels, audio_out = maxChannels } }
end

function dsp_init (rate)
	self:shmem ():allocate (nansWord + maxChannels)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shm = self:shmem ()
	local peaks = shm:to_float (peaksWord):array ()
	local nans = shm:to_float (nansWord):array ()
	if shm:atomic_get_int (resetWord) ~= 0 then
		for c = 1, maxChannels do peaks[c] = 0; nans[c] = 0 end
		shm:atomic_set_int (resetWord, 0)
	end
	for c = 1, #ins do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		local samples = outs[c]:array ()
		local peak = peaks[c]
		for i = 1, n_samples do
			local v = samples[i]
			if v ~= v then
				nans[c] = nans[c] + 1
			elseif math.abs (v) > peak then
				peak = math.abs (v)
			end
		end
		peaks[c] = peak
	end
end
