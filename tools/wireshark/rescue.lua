-- Wireshark dissector for the Zentro rescue protocol: TPKT (RFC 1006) packets
-- on TCP port 7777, each carrying one rescue message.
--
-- Load it for one run:   wireshark -X lua_script:tools/wireshark/rescue.lua
--                        tshark -X lua_script:tools/wireshark/rescue.lua -r capture.pcapng
-- or copy it into ~/.local/lib/wireshark/plugins/ to load it always.
-- Another port: -d tcp.port==N,rescue (or Decode As... in Wireshark, or the
-- protocol's "TCP port" preference).

local rescue = Proto("rescue", "Zentro Rescue Protocol")

local TPKT_HDR_LEN = 4
local TPKT_VERSION = 3
local DEFAULT_PORT = 7777
local GRANT_NONE = 255
local FILE_NAME_FIELD_LEN = 128
local MAX_PAYLOAD = 1024

local MSG_START, MSG_GRANT, MSG_END, MSG_RESULT, MSG_DATA, MSG_REBOOT = 1, 2, 3, 4, 5, 6

local msg_names = {
    [MSG_START] = "MSG_START",
    [MSG_GRANT] = "MSG_GRANT",
    [MSG_END] = "MSG_END",
    [MSG_RESULT] = "MSG_RESULT",
    [MSG_DATA] = "MSG_DATA",
    [MSG_REBOOT] = "MSG_REBOOT",
}

-- Whole packet length each type must have to carry its fields. MSG_DATA gives
-- its fixed part; its payload adds 0 to 1024 bytes.
local msg_lengths = {
    [MSG_START] = TPKT_HDR_LEN + 1 + FILE_NAME_FIELD_LEN,
    [MSG_GRANT] = TPKT_HDR_LEN + 1 + 4,
    [MSG_END] = TPKT_HDR_LEN + 1 + 1,
    [MSG_RESULT] = TPKT_HDR_LEN + 1 + 2,
    [MSG_DATA] = TPKT_HDR_LEN + 1 + 1,
    [MSG_REBOOT] = TPKT_HDR_LEN + 1,
}

local status_meanings = {
    [0] = "rescued successfully",
    [1] = "invalid channel number",
    [2] = "invalid packet file",
}

local function type_name(n)
    return msg_names[n] or ("type " .. n)
end

local function status_meaning(n)
    return status_meanings[n] or "no message"
end

local f = {
    version = ProtoField.uint8("rescue.version", "TPKT version", base.DEC),
    reserved = ProtoField.uint8("rescue.reserved", "TPKT reserved", base.DEC),
    length = ProtoField.uint16("rescue.length", "TPKT length", base.DEC),
    type = ProtoField.uint8("rescue.type", "Message type", base.DEC, msg_names),
    type_name = ProtoField.string("rescue.type_name", "Message"),
    file_name = ProtoField.string("rescue.file_name", "File name"),
    grant = ProtoField.uint32("rescue.grant", "Grant value", base.DEC),
    grants_nothing = ProtoField.bool("rescue.grants_nothing", "Grants no channel"),
    channel = ProtoField.uint8("rescue.channel", "Channel", base.DEC),
    status = ProtoField.uint8("rescue.status", "Status", base.DEC),
    status_meaning = ProtoField.string("rescue.status_meaning", "Status meaning"),
    payload_length = ProtoField.uint16("rescue.payload_length", "Payload length", base.DEC),
    payload = ProtoField.bytes("rescue.payload", "Payload"),
    trailing = ProtoField.bytes("rescue.trailing", "Bytes after the message"),
}
rescue.fields = f

local ef = {
    malformed_header = ProtoExpert.new("rescue.malformed_header", "Malformed TPKT header",
                                       expert.group.MALFORMED, expert.severity.ERROR),
    short_message = ProtoExpert.new("rescue.short_message", "Message shorter than its fields",
                                    expert.group.MALFORMED, expert.severity.ERROR),
    long_payload = ProtoExpert.new("rescue.long_payload", "Payload longer than 1024 bytes",
                                   expert.group.PROTOCOL, expert.severity.WARN),
    empty_packet = ProtoExpert.new("rescue.empty_packet", "Packet carries no message type",
                                   expert.group.PROTOCOL, expert.severity.WARN),
    unknown_type = ProtoExpert.new("rescue.unknown_type", "Unknown message type",
                                   expert.group.PROTOCOL, expert.severity.WARN),
    unterminated_name = ProtoExpert.new("rescue.unterminated_name", "File name field does not end in a zero byte",
                                        expert.group.PROTOCOL, expert.severity.WARN),
}
rescue.experts = { ef.malformed_header, ef.short_message, ef.long_payload, ef.empty_packet,
                   ef.unknown_type, ef.unterminated_name }

rescue.prefs.port = Pref.uint("TCP port", DEFAULT_PORT, "TCP port of the rescue service")

local function header_problem(tvb)
    local version = tvb(0, 1):uint()
    local reserved = tvb(1, 1):uint()
    local length = tvb(2, 2):uint()
    if version ~= TPKT_VERSION then
        return string.format("version is %d, expected %d", version, TPKT_VERSION)
    end
    if reserved ~= 0 then
        return string.format("reserved byte is %d, expected 0", reserved)
    end
    if length < TPKT_HDR_LEN then
        return string.format("length is %d, expected at least %d", length, TPKT_HDR_LEN)
    end
    return nil
end

-- A malformed header leaves no trustworthy length: everything buffered up to
-- the end of this segment is taken as the bad packet, as the client drops it.
local function pdu_length(tvb, pinfo, offset)
    local rest = tvb:len() - offset
    if header_problem(tvb(offset, TPKT_HDR_LEN):tvb()) then
        return rest
    end
    return tvb(offset + 2, 2):uint()
end

-- Set per call of the TCP-level dissector, so that several messages in one
-- segment share the Info column.
local info_parts

local function add_info(pinfo, text)
    info_parts[#info_parts + 1] = text
    pinfo.cols.info:set(table.concat(info_parts, ", "))
end

local function short_message(tree, tvb, name, needed)
    tree:add_proto_expert_info(ef.short_message,
        string.format("%s is %d bytes long, expected %d", name, tvb:len(), needed))
end

local function dissect_body(tvb, pinfo, tree, msg_type)
    local len = tvb:len()
    local name = type_name(msg_type)
    local needed = msg_lengths[msg_type]
    if needed and len < needed then
        short_message(tree, tvb, name, needed)
        add_info(pinfo, name .. " [short]")
        return
    end

    local summary = name
    local used = needed or len
    if msg_type == MSG_START then
        local field = tvb(5, FILE_NAME_FIELD_LEN)
        local file_name = field:stringz()
        tree:add(f.file_name, field, file_name)
        if tvb(5 + FILE_NAME_FIELD_LEN - 1, 1):uint() ~= 0 then
            tree:add_proto_expert_info(ef.unterminated_name)
        end
        summary = string.format('%s name="%s"', name, file_name)
    elseif msg_type == MSG_GRANT then
        local value = tvb(5, 4):le_uint()
        tree:add_le(f.grant, tvb(5, 4))
        local nothing = value == GRANT_NONE
        tree:add(f.grants_nothing, tvb(5, 4), nothing):set_generated()
        if nothing then
            summary = string.format("%s grant=%d (no channel)", name, value)
        else
            -- Only the lowest-order byte of the value becomes the channel.
            local channel = tvb(5, 1):uint()
            tree:add(f.channel, tvb(5, 1))
            summary = string.format("%s grant=%d channel=%d", name, value, channel)
        end
    elseif msg_type == MSG_END then
        tree:add(f.channel, tvb(5, 1))
        summary = string.format("%s channel=%d", name, tvb(5, 1):uint())
    elseif msg_type == MSG_RESULT then
        local status = tvb(6, 1):uint()
        tree:add(f.channel, tvb(5, 1))
        tree:add(f.status, tvb(6, 1)):append_text(" (" .. status_meaning(status) .. ")")
        tree:add(f.status_meaning, tvb(6, 1), status_meaning(status)):set_generated()
        summary = string.format("%s channel=%d status=%d (%s)", name, tvb(5, 1):uint(), status,
                                status_meaning(status))
    elseif msg_type == MSG_DATA then
        local n = len - needed
        tree:add(f.channel, tvb(5, 1))
        local item = tree:add(f.payload_length, tvb(5, 1), n):set_generated()
        if n > 0 then
            tree:add(f.payload, tvb(6, n))
        end
        if n > MAX_PAYLOAD then
            item:add_proto_expert_info(ef.long_payload,
                string.format("Payload is %d bytes long, expected at most %d", n, MAX_PAYLOAD))
        end
        used = len
        summary = string.format("%s channel=%d payload=%d", name, tvb(5, 1):uint(), n)
    elseif msg_type == MSG_REBOOT then
        summary = name
    else
        tree:add_proto_expert_info(ef.unknown_type,
            string.format("Unknown message type %d, expected 1 to 6", msg_type))
        used = len
    end
    if used < len then
        tree:add(f.trailing, tvb(used, len - used))
    end
    add_info(pinfo, summary)
end

local function dissect_pdu(tvb, pinfo, tree)
    local len = tvb:len()
    local problem = header_problem(tvb)
    local subtree = tree:add(rescue, tvb())
    subtree:add(f.version, tvb(0, 1))
    subtree:add(f.reserved, tvb(1, 1))
    subtree:add(f.length, tvb(2, 2))

    if problem then
        subtree:append_text(", malformed header")
        subtree:add_proto_expert_info(ef.malformed_header, "Malformed TPKT header: " .. problem)
        add_info(pinfo, "Malformed header (" .. problem .. ")")
        return len
    end
    if len == TPKT_HDR_LEN then
        subtree:add_proto_expert_info(ef.empty_packet)
        subtree:append_text(", empty packet")
        add_info(pinfo, "Empty packet")
        return len
    end

    local msg_type = tvb(4, 1):uint()
    subtree:add(f.type, tvb(4, 1))
    subtree:add(f.type_name, tvb(4, 1), type_name(msg_type)):set_generated()
    subtree:append_text(", " .. type_name(msg_type))
    dissect_body(tvb, pinfo, subtree, msg_type)
    return len
end

function rescue.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "RESCUE"
    info_parts = {}
    dissect_tcp_pdus(tvb, tree, TPKT_HDR_LEN, pdu_length, dissect_pdu)
    return tvb:len()
end

local tcp_port = DissectorTable.get("tcp.port")
local registered_port = DEFAULT_PORT
tcp_port:add(registered_port, rescue)

function rescue.prefs_changed()
    if rescue.prefs.port ~= registered_port then
        tcp_port:remove(registered_port, rescue)
        registered_port = rescue.prefs.port
        tcp_port:add(registered_port, rescue)
    end
end
