#pragma once
// The registry accessor. Each root key lives in one text file in the
// registry's own export format, ${XDG_CONFIG_HOME:-~/.config}/pelnax/ROOT.reg,
// which a person can read and edit. Every write replaces that file as a whole,
// atomically unless it must be rewritten in place (see ReplaceFileContent).
// On Windows it is the system's registry itself.

#include <cstdint>
#include <memory>

#include "platform/core/sysutils.h"

enum HKEY { HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE };

class ERegistryException : public Exception {
public:
    using Exception::Exception;
    // The accessor's failures, the same on every system.
    static ERegistryException GetFailed(const AnsiString &name)
    {
        return ERegistryException(FormatS("'%s' の取得に失敗しました", name));
    }
    static ERegistryException SetFailed(const AnsiString &name)
    {
        return ERegistryException(FormatS("'%s' の設定に失敗しました", name));
    }
    static ERegistryException WrongType(const AnsiString &name)
    {
        return ERegistryException(FormatS("'%s' のﾃﾞｰﾀ型が不正です", name));
    }
};

class TRegistry {
public:
    // The destructor closes the key; a close that fails there has nobody to
    // tell, so close the key yourself.
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    // Set before opening a key.
    HKEY RootKey = HKEY_CURRENT_USER;

    // Opens `key`, a path below the root whose parts are separated by
    // backslashes, as "SOFTWARE\\MAKER\\PROGRAM". With `canCreate` a missing
    // key is created together with its missing parents. False when the key
    // does not exist or could not be created.
    bool OpenKey(const AnsiString &key, bool canCreate);
    // In the text store the values written since the key was opened reach the
    // file together here, and a store that cannot take them raises
    // "'NAME' の設定に失敗しました" for the first of them, with the store's own
    // failure nested in it (std::rethrow_if_nested); a key made without a
    // value raises the store's failure itself.
    void CloseKey();

    // A missing or unreadable value, or no open key, raises
    // "'NAME' の取得に失敗しました"; a value of another type "'NAME' のﾃﾞｰﾀ型が不正です".
    std::int32_t ReadInteger(const AnsiString &name);
    // Stores a double word. Raises "'NAME' の設定に失敗しました" when no key is
    // open or the store cannot be written.
    void WriteInteger(const AnsiString &name, std::int32_t value);
    // The same for a text (a string value), read and written as its bytes. A
    // text with a line break in it raises "'NAME' の設定に失敗しました" too: the
    // store's file keeps a value on a line of its own.
    AnsiString ReadString(const AnsiString &name);
    void WriteString(const AnsiString &name, const AnsiString &value);

private:
#ifdef _WIN32
    struct HKEY__ *FCurrentKey = nullptr; // the open key of the system's registry
    // Below HKEY_LOCAL_MACHINE, the same key in the user's virtual store: read
    // first, and written instead where the system denies the write.
    struct HKEY__ *FVirtualKey = nullptr;
    bool FWriteDenied = false;
#else
    std::unique_ptr<class TStoreKey> FCurrentKey; // the open key as read, with the writes made since
#endif
};
