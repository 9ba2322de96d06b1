// Shared by the vertex declaration, generator and shader cache tests: a
// software device in a headless window, and a listing of vs_1_1 token
// streams in assembler form, so that golden programs read as programs.
#pragma once

#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/user32.h"
#include "tests/platform/d3d9/d3d9_test_params.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Gives each test a software-window D3D9 device and turns vertex shader token streams into
// readable text. The fixture resets the D3D9 control state around each test, builds window,
// interface and device in that order, and takes them down in reverse. A derived fixture must call
// this SetUp first and this TearDown last, once its own device objects are released. VsList walks
// the token stream and decides each instruction's length, handing single register tokens to
// VsListParam.
class Dx9VsDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        D3d9ControlReset();
        // The static initializer runs once per process, since registering the same class name a
        // second time would fail; later tests reuse the atom.
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.lpszClassName = u"TestDx9Vs";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestDx9Vs", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS params = D3d9TestWindowedParams(m_window, 8, 8);
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                      &m_device),
                  D3D_OK);
    }
    void TearDown() override {
        // gtest runs TearDown even after a failed ASSERT in SetUp, so the device and interface may
        // still be null here.
        if (m_device) {
            // A count of 0 proves that the test and the code under test gave back every device
            // reference; a leaked shader or surface that holds one fails here.
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        DestroyWindow(m_window);
        D3d9ControlReset();
    }

    HWND m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

// One parameter token in assembler form.
inline std::string VsListParam(uint32_t t, bool dst) {
    static const char *const COMP = "xyzw";
    // The register type is split: its low three bits sit at 28..30, its high two at 11..12. For
    // example 0x90E40000 gives type 1, register 0, so "v0".
    uint32_t type = (t >> 28 & 7) | (t >> 11 & 3) << 3;
    uint32_t reg = t & 0x7FF;
    std::string s;
    if (!dst && (t >> 24 & 0xF) == 1)
        s += "-";
    char buf[32];
    switch (type) {
    case 0: snprintf(buf, sizeof buf, "r%u", reg); break;
    case 1: snprintf(buf, sizeof buf, "v%u", reg); break;
    case 2:
        // Bit 13 marks relative addressing. In vs_1_1 the index is always a0.x, so no extra token
        // follows and the register number is the base offset.
        if (t & 0x2000)
            snprintf(buf, sizeof buf, "c[a0.x+%u]", reg);
        else
            snprintf(buf, sizeof buf, "c%u", reg);
        break;
    case 3: snprintf(buf, sizeof buf, "a%u", reg); break;
    case 4: snprintf(buf, sizeof buf, "%s", reg == 0 ? "oPos" : reg == 1 ? "oFog" : "oPts"); break;
    case 5: snprintf(buf, sizeof buf, "oD%u", reg); break;
    case 6: snprintf(buf, sizeof buf, "oT%u", reg); break;
    default: snprintf(buf, sizeof buf, "?%u", reg); break;
    }
    s += buf;
    if (dst) {
        uint32_t mask = t >> 16 & 0xF;
        if (mask != 0xF) {
            s += ".";
            for (int i = 0; i < 4; ++i) {
                if (mask & (1u << i))
                    s += COMP[i];
            }
        }
    } else {
        uint32_t swz = t >> 16 & 0xFF;
        // 0xE4 is the identity swizzle, two bits per component with x lowest, and is left out as
        // in assembler source.
        if (swz != 0xE4) {
            s += ".";
            // Multiplying by 0x55 copies the first selector into all four fields: 0xAA has
            // selector 2, 2 * 0x55 is 0xAA, so it prints ".z".
            bool replicate = (swz & 3) * 0x55u == swz;
            for (int i = 0; i < (replicate ? 1 : 4); ++i)
                s += COMP[swz >> (2 * i) & 3];
        }
    }
    return s;
}

// The program as assembler lines, one instruction each, joined by "\n".
inline std::string VsList(const uint32_t *tokens, uint32_t count) {
    static const struct {
        uint32_t opcode;
        const char *name;
        int sources;
    } OPS[] = {{1, "mov", 1},  {2, "add", 2},   {4, "mad", 3},   {5, "mul", 2},   {6, "rcp", 1},
               {7, "rsq", 1},  {8, "dp3", 2},   {9, "dp4", 2},   {10, "min", 2},  {11, "max", 2},
               {12, "slt", 2}, {20, "m4x4", 2}, {21, "m4x3", 2}, {23, "m3x3", 2}};
    // Indexed by the usage number in the declaration token; the "?8" and "?9" entries keep "color"
    // at index 10.
    static const char *const USAGES[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                         "texcoord", "tangent",     "binormal",     "?8",     "?9",
                                         "color"};
    std::string out;
    char buf[128];
    if (!count)
        return out;
    snprintf(buf, sizeof buf, "vs_%u_%u", tokens[0] >> 8 & 0xFF, tokens[0] & 0xFF);
    out += buf;
    uint32_t i = 1;
    while (i < count) {
        uint32_t op = tokens[i] & 0xFFFF;
        out += "\n";
        if (op == 0xFFFF) {
            out += "end";
            ++i;
            continue;
        }
        // A declaration takes three tokens: opcode, usage with its index in bits 16..19, and
        // register. A usage token of 0x80010005 lists as "texcoord1".
        if (op == 31) {
            uint32_t usage = tokens[i + 1] & 0x1F;
            snprintf(buf, sizeof buf, "dcl_%s%u %s", usage < 11 ? USAGES[usage] : "?", tokens[i + 1] >> 16 & 0xF,
                     VsListParam(tokens[i + 2], true).c_str());
            out += buf;
            i += 3;
            continue;
        }
        if (op == 81) {
            float f[4];
            // The four constants are stored as raw float bits, so they are copied rather than
            // converted from integers.
            memcpy(f, &tokens[i + 2], sizeof f);
            snprintf(buf, sizeof buf, "def %s, %g, %g, %g, %g", VsListParam(tokens[i + 1], true).c_str(), f[0], f[1],
                     f[2], f[3]);
            out += buf;
            i += 6;
            continue;
        }
        const char *name = "?";
        int sources = 0;
        for (const auto &o : OPS) {
            if (o.opcode == op)
                name = o.name, sources = o.sources;
        }
        out += name;
        out += " ";
        out += VsListParam(tokens[i + 1], true);
        for (int s = 0; s < sources; ++s)
            out += ", " + VsListParam(tokens[i + 2 + s], false);
        // The step relies on the source count in OPS: mad takes 2 + 3 = 5 tokens. A wrong count in
        // a new entry would make operands read as opcodes.
        i += 2 + sources;
    }
    return out;
}
