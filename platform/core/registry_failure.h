#pragma once
// The accessor's failures, the same on every system.

#include "platform/core/registry.h"

inline ERegistryException GetFailed(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' の取得に失敗しました", name));
}

inline ERegistryException SetFailed(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' の設定に失敗しました", name));
}

inline ERegistryException WrongType(const AnsiString &name)
{
    return ERegistryException(FormatS("'%s' のﾃﾞｰﾀ型が不正です", name));
}
