#pragma once
// What a window's placement looks like in the store of this test
// (widget_main.cpp gives each test an empty XDG_CONFIG_HOME).

#include <QRect>
#include <cstdlib>
#include <string>

#include "platform/core/store/registry.h"
#include "platform/qt/forms.h"

inline std::string StorePath()
{
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelnax/HKEY_LOCAL_MACHINE.reg";
}

// The four stored values of `key`; raises the registry's error when one is missing.
inline QRect StoredPlacement(const char *key)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(key, false);
    const int top = reg.ReadInteger("Top"), left = reg.ReadInteger("Left");
    return {left, top, reg.ReadInteger("Width"), reg.ReadInteger("Height")};
}

inline QRect OuterGeometry(const TForm &form)
{
    return {form.Left(), form.Top(), form.Width(), form.Height()};
}
