#include "platform/core/files/filehandle.h"

#include "platform/core/sysutils.h"

namespace {

// A file that could not be reached, looked at or locked, or that had changed,
// is one that could not be created; every other step failed in the writing.
bool NotCreated(TFileStep step)
{
    switch (step) {
    case TFileStep::Open:
    case TFileStep::Stat:
    case TFileStep::Lock:
    case TFileStep::Changed: return true;
    case TFileStep::Read:
    case TFileStep::Write:
    case TFileStep::Carry:
    case TFileStep::Sync:
    case TFileStep::Truncate:
    case TFileStep::Rename:
    case TFileStep::Close: break;
    }
    return false;
}

} // namespace

AnsiString FailureText(const TFileFailure &failure, std::string_view path)
{
    return NotCreated(failure.Step) ? EFCreateError(path).Message : EWriteError().Message;
}

void RaiseFileFailure(const TFileFailure &failure, std::string_view path)
{
    if (NotCreated(failure.Step))
        throw EFCreateError(path);
    throw EWriteError();
}
