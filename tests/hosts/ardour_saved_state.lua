-- Edits the plug-in's state where Ardour saved it, as a user's older or other project would
-- carry it: the state block (JUCE's binary XML: "VC2!", the text's length, the text, a zero
-- byte) inside a VST3 preset chunk in the session file, or inside an LV2 state property in
-- JUCE's own base64.
local SavedState = {}

local standardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
-- JUCE's MemoryBlock text: "<size>." then six bits per character, least significant first.
local juceAlphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
local blockMagic = "VC2!"
local vst3HeaderBytes = 48           -- "VST3", version, class id (32 characters), list offset
local vst3ListOffsetAt = 41          -- 1-based position of the 64-bit chunk-list offset
local vst3ListEntryBytes = 20        -- chunk id, 64-bit offset, 64-bit size

local function indexOf(alphabet)
	local index = {}
	for i = 1, #alphabet do index[alphabet:sub(i, i)] = i - 1 end
	return index
end

local function base64Decode(text)
	local index, out, bits, count = indexOf(standardAlphabet), {}, 0, 0
	for c in text:gmatch("[%w+/]") do
		bits, count = (bits << 6) | index[c], count + 6
		if count >= 8 then
			count = count - 8
			out[#out + 1] = string.char((bits >> count) & 0xff)
		end
	end
	return table.concat(out)
end

local function base64Encode(bytes)
	local out = {}
	for i = 1, #bytes, 3 do
		local a, b, c = bytes:byte(i, i + 2)
		local group = (a << 16) | ((b or 0) << 8) | (c or 0)
		for k = 0, 3 do
			if k <= #bytes - i + 1 then
				local v = (group >> (18 - 6 * k)) & 63
				out[#out + 1] = standardAlphabet:sub(v + 1, v + 1)
			else
				out[#out + 1] = "="
			end
		end
	end
	return table.concat(out)
end

local function juceDecode(text)
	local size, digits = text:match("^(%d+)%.(.*)$")
	assert(size, "not a JUCE memory block: " .. text:sub(1, 20))
	local index, bytes = indexOf(juceAlphabet), {}
	for i = 1, tonumber(size) do bytes[i] = 0 end
	for i = 1, #digits do
		local bit = (i - 1) * 6
		local at, shifted = bit // 8 + 1, index[digits:sub(i, i)] << (bit % 8)
		if at <= #bytes then bytes[at] = bytes[at] | (shifted & 0xff) end
		if at + 1 <= #bytes then bytes[at + 1] = bytes[at + 1] | ((shifted >> 8) & 0xff) end
	end
	return string.char(table.unpack(bytes))
end

local function juceEncode(bytes)
	local out = { tostring(#bytes), "." }
	for i = 0, (#bytes * 8 + 5) // 6 - 1 do
		local bit = i * 6
		local at = bit // 8 + 1
		local pair = (bytes:byte(at) or 0) | ((bytes:byte(at + 1) or 0) << 8)
		local v = (pair >> (bit % 8)) & 63
		out[#out + 1] = juceAlphabet:sub(v + 1, v + 1)
	end
	return table.concat(out)
end

-- Adds an element to the block's root; returns the new bytes and how many were added.
local function addToBlock(bytes, element)
	local at = assert(bytes:find(blockMagic, 1, true), "no state block")
	local length = string.unpack("<I4", bytes, at + 4)
	local textAt = at + 8
	local text = bytes:sub(textAt, textAt + length - 1)
	local closing = assert(text:find("</[%w_]+>$"), "state text does not end with its root: " .. text)
	local edited = text:sub(1, closing - 1) .. element .. text:sub(closing)
	return bytes:sub(1, at + 3) .. string.pack("<I4", #edited) .. edited .. bytes:sub(textAt + length),
		#edited - length
end

-- The component chunk grows; the chunk list after it moves, and so do later chunks.
local function addToVst3Preset(bytes, element)
	local listOffset = string.unpack("<i8", bytes, vst3ListOffsetAt)
	local component = bytes:sub(vst3HeaderBytes + 1, listOffset)
	local edited, added = addToBlock(component, element)
	local list = bytes:sub(listOffset + 1)
	local count = string.unpack("<i4", list, 5)
	local entries = { list:sub(1, 8) }
	for n = 0, count - 1 do
		local id, offset, size = string.unpack("<c4i8i8", list, 9 + n * vst3ListEntryBytes)
		if offset == vst3HeaderBytes then size = size + added elseif offset > vst3HeaderBytes then offset = offset + added end
		entries[#entries + 1] = string.pack("<c4i8i8", id, offset, size)
	end
	return bytes:sub(1, vst3ListOffsetAt - 1) .. string.pack("<i8", listOffset + added)
		.. bytes:sub(vst3ListOffsetAt + 8, vst3HeaderBytes) .. edited .. table.concat(entries)
end

local function readFile(path)
	local file = assert(io.open(path, "rb"), "cannot read " .. path)
	local text = file:read("a")
	file:close()
	return text
end

local function writeFile(path, text)
	local file = assert(io.open(path, "wb"), "cannot write " .. path)
	file:write(text)
	file:close()
end

local function replaceOnce(text, pattern, replace)
	local edited, count = text:gsub(pattern, replace)
	assert(count == 1, "expected one match of " .. pattern .. ", found " .. count)
	return edited
end

-- Adds ELEMENT to every saved state of the plug-in in the session SESSION_DIR/NAME.ardour.
function SavedState.addElement(sessionDir, name, lv2Uri, element)
	local sessionFile = sessionDir .. "/" .. name .. ".ardour"
	local session = readFile(sessionFile)
	session = replaceOnce(session, "<chunk>([^<]*)</chunk>", function(chunk)
		return "<chunk>" .. base64Encode(addToVst3Preset(base64Decode(chunk), element)) .. "</chunk>"
	end)
	writeFile(sessionFile, session)

	local processorId = session:match('<Processor id="(%d+)"[^>]*type="lv2" unique%-id="' .. lv2Uri:gsub("%p", "%%%0") .. '"')
	local stateDir = assert(processorId, "no LV2 processor in " .. sessionFile)
		and session:match('id="' .. processorId .. '".-<lv2 [^>]*state%-dir="([^"]+)"')
	local stateFile = sessionDir .. "/plugins/" .. processorId .. "/" .. assert(stateDir, "no LV2 state folder") .. "/state.ttl"
	local property = "<" .. lv2Uri .. ":StateString> \""
	writeFile(stateFile, replaceOnce(readFile(stateFile), property:gsub("%p", "%%%0") .. '([^"]*)"', function(text)
		return property .. juceEncode(addToBlock(juceDecode(text), element)) .. '"'
	end))
end

return SavedState
