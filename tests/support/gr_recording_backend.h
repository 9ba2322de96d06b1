// A scriptable back end for the renderer's tests: installed as the execute
// entry of an interface, it keeps a copy of every record it receives (with
// the device id and the number of the call) and answers each record with a
// result from its script. It returns the worst result of a call as the seam
// in engine/gr/grint.h asks: 2 and 3 count as success except for the records
// whose caller waits for data (COPY_BACKBUFFER, READ_PIXELS).
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/gr/grint.h"

class GrRecordingBackend {
public:
    struct Record {
        u32 call;     // number of the execute call that carried it
        u32 deviceId; // device id of that call
        u32 type;
        std::vector<u8> bytes;

        template <class T>
        const T &As() const {
            return *(const T *)bytes.data();
        }
        u32 Word(u32 offset) const {
            u32 w;
            memcpy(&w, bytes.data() + offset, 4);
            return w;
        }
    };

    // Installs itself as the entry of an interface; the old one returns on
    // destruction.
    explicit GrRecordingBackend(u32 interfaceId = GR_INTERFACE_DX9) : m_interfaceId(interfaceId) {
        m_previousCurrent = s_current[interfaceId];
        s_current[interfaceId] = this;
        m_previous = IGrDeviceSetInterface(interfaceId, interfaceId == GR_INTERFACE_DX9 ? Execute<GR_INTERFACE_DX9>
                                                                                          : Execute<GR_INTERFACE_STUB>);
    }
    ~GrRecordingBackend() {
        IGrDeviceSetInterface(m_interfaceId, m_previous);
        // Backends nest: a device made under an outer one records there again.
        s_current[m_interfaceId] = m_previousCurrent;
    }
    GrRecordingBackend(const GrRecordingBackend &) = delete;
    GrRecordingBackend &operator=(const GrRecordingBackend &) = delete;

    // Script: the answer to every record of a type (default 0), and one-shot
    // answers taken before it, first in first out.
    void Answer(u32 type, u32 result) { m_answers[type] = result; }
    void AnswerOnce(u32 type, u32 result) { m_once[type].push_back(result); }
    // Runs while a record of the type is executed (after it was recorded).
    void OnRecord(u32 type, std::function<void(const Record &)> action) { m_actions[type] = std::move(action); }
    // Source image handed to READ_PIXELS' blit callback; none: null bits.
    void SetReadPixels(u32 format, u32 width, u32 height, std::vector<u8> bits, i32 pitch) {
        m_readFormat = format;
        m_readDims[0] = width;
        m_readDims[1] = height;
        m_readBits = std::move(bits);
        m_readPitch = pitch;
    }
    // Adapter flags answered to GET_ADAPTER_INFO.
    u32 m_adapterFlags = 0;

    std::vector<Record> m_records;
    u32 m_calls = 0;

    std::vector<u32> Types() const {
        std::vector<u32> types;
        for (const Record &r : m_records)
            types.push_back(r.type);
        return types;
    }
    std::vector<const Record *> OfType(u32 type) const {
        std::vector<const Record *> found;
        for (const Record &r : m_records)
            if (r.type == type)
                found.push_back(&r);
        return found;
    }
    void Clear() { m_records.clear(); }

private:
    template <u32 I>
    static u32 Execute(u32 deviceId, u32 bytes, const void *records) {
        return s_current[I]->Walk(deviceId, bytes, records);
    }

    u32 Walk(u32 deviceId, u32 bytes, const void *records) {
        u32 call = ++m_calls;
        u32 worst = DDI_RESULT_OK;
        const u8 *at = (const u8 *)records;
        const u8 *end = at + bytes;
        while (at < end) {
            DdiCmd header;
            memcpy(&header, at, sizeof(header));
            if (header.size < sizeof(DdiCmd) || (header.size & 3) || header.size > (u32)(end - at))
                return DDI_RESULT_UNRECOGNIZED;
            Record record{call, deviceId, header.type, std::vector<u8>(at, at + header.size)};
            m_records.push_back(record);
            u32 result = Serve(record, (void *)at);
            if (auto action = m_actions.find(header.type); action != m_actions.end())
                action->second(record);
            bool waitsForData = header.type == DDI_CMD_COPY_BACKBUFFER || header.type == DDI_CMD_READ_PIXELS;
            if ((result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_BUSY) && !waitsForData)
                result = DDI_RESULT_OK;
            worst = result > worst ? result : worst;
            at += header.size;
        }
        return worst;
    }

    u32 Serve(const Record &record, void *at) {
        u32 result = DDI_RESULT_OK;
        if (auto it = m_once.find(record.type); it != m_once.end() && !it->second.empty()) {
            result = it->second.front();
            it->second.erase(it->second.begin());
        } else if (auto answer = m_answers.find(record.type); answer != m_answers.end()) {
            result = answer->second;
        }
        switch (record.type) {
        case DDI_CMD_GET_ADAPTER_INFO: {
            auto *cmd = (DdiCmdGetAdapterInfo *)at;
            if (cmd->flags)
                *cmd->flags = m_adapterFlags;
            break;
        }
        case DDI_CMD_GET_WINDOW:
            if (result == DDI_RESULT_OK)
                *((DdiCmdGetWindow *)at)->window = (HWND)(unsigned_ptr)0x1234;
            break;
        case DDI_CMD_READ_PIXELS: {
            auto *cmd = (DdiCmdReadPixels *)at;
            if (result == DDI_RESULT_DEVICE_LOST)
                break; // a lost device reads nothing
            u32 destDims[2] = {cmd->width, cmd->height};
            cmd->blt(cmd->bits, cmd->format, destDims, m_readPitch, m_readFormat, m_readDims,
                     m_readBits.empty() ? nullptr : m_readBits.data());
            break;
        }
        default:
            break;
        }
        return result;
    }

    static inline GrRecordingBackend *s_current[GR_INTERFACES];
    u32 m_interfaceId;
    DdiExecuteProc m_previous = nullptr;
    GrRecordingBackend *m_previousCurrent = nullptr;
    std::map<u32, u32> m_answers;
    std::map<u32, std::vector<u32>> m_once;
    std::map<u32, std::function<void(const Record &)>> m_actions;
    u32 m_readFormat = 0;
    u32 m_readDims[2] = {};
    std::vector<u8> m_readBits;
    i32 m_readPitch = 0;
};

// A texture stand-in for the device tests: an object of the texture id type
// behind a 'grtx' handle.
class GrFakeTexture : public IGrIdObject {
public:
    GrFakeTexture() : IGrIdObject(DDI_ID_TEXTURE) {}
};
