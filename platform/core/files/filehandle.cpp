#include "platform/core/files/filehandle.h"

#include "platform/core/sysutils.h"

void RaiseFileFailure(const TFileFailure &failure, std::string_view path)
{
    switch (failure.Step) {
    case TFileStep::Open:
    case TFileStep::Stat:
    case TFileStep::Lock:
    case TFileStep::Changed: throw EFCreateError(path);
    case TFileStep::Read:
    case TFileStep::Write:
    case TFileStep::Carry:
    case TFileStep::Sync:
    case TFileStep::Truncate:
    case TFileStep::Rename:
    case TFileStep::Close: break;
    }
    throw EWriteError();
}
