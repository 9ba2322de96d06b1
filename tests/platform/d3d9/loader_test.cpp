// Loading "d3d9.dll" and resolving Direct3DCreate9 through the module stand-in.
#include "platform/control/d3d9_control.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/module.h"

#include <gtest/gtest.h>

namespace {

// Walks the chain a program follows to reach Direct3D: load the module, look up its entry, call it
// with a version. The control state lives outside the fixture, so both ends of a test reset it.
class D3d9Loader : public testing::Test {
protected:
    void SetUp() override { D3d9ControlReset(); }
    void TearDown() override { D3d9ControlReset(); }

    // Loads the module and calls its entry with the version; null when any
    // step fails. *loaded tells whether LoadLibrary succeeded.
    static IDirect3D9 *Create(UINT version, bool *loaded) {
        HMODULE module = LoadLibraryA("d3d9.dll");
        *loaded = module != nullptr;
        if (!module)
            return nullptr;
        auto create = reinterpret_cast<D3D9CreateFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "Direct3DCreate9")));
        IDirect3D9 *d3d = create ? create(version) : nullptr;
        // The module handle goes back before the object is used, so the tests rely on the object
        // staying usable after FreeLibrary.
        FreeLibrary(module);
        return d3d;
    }
};

TEST_F(D3d9Loader, CreatesTheObjectForSdkVersion32Only) {
    bool loaded;
    IDirect3D9 *d3d = Create(D3D_SDK_VERSION, &loaded);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
    // A version other than D3D_SDK_VERSION gives null although the module loads; loaded separates
    // this refusal from a missing module.
    EXPECT_EQ(Create(31, &loaded), nullptr);
    EXPECT_TRUE(loaded);
}

TEST_F(D3d9Loader, MissingModuleOrDriverMakesDirect3DUnavailable) {
    bool loaded;
    D3d9ControlSetModulePresent(false);
    EXPECT_EQ(Create(D3D_SDK_VERSION, &loaded), nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    D3d9ControlSetModulePresent(true);
    // Here the module is found and only the creation call fails, hence loaded is true while the
    // object is null.
    D3d9ControlSetCreateFails(true);
    EXPECT_EQ(Create(D3D_SDK_VERSION, &loaded), nullptr);
    EXPECT_TRUE(loaded);

    D3d9ControlReset();
    IDirect3D9 *d3d = Create(D3D_SDK_VERSION, &loaded);
    ASSERT_NE(d3d, nullptr);
    d3d->Release();
}

} // namespace
