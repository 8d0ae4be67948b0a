/*
 * Turns the exceptions of the owner-only file operations into values, so that callers branch on an
 * outcome or a reason.
 */
#include "platform/system/OwnerOnlyFileRead.h"

namespace orvant::system {

namespace fs = std::filesystem;

OwnerOnlyFileRead readOwnerOnlyFileIfPresent(const fs::path& file, std::size_t sizeLimit, FileAccess access) {
    try {
        return {OwnerOnlyFileRead::Outcome::contents, readOwnerOnlyFile(file, sizeLimit, access), {}};
    } catch (const fs::filesystem_error& error) {
        // ENOENT alone counts as absent, also when a parent folder is missing; a permission error
        // makes the file unreadable.
        if (error.code() == std::errc::no_such_file_or_directory) {
            return {OwnerOnlyFileRead::Outcome::absent, {}, {}};
        }
        return {OwnerOnlyFileRead::Outcome::unreadable, {}, error.code().message()};
    } catch (const OwnerOnlyFileError& error) {
        return {OwnerOnlyFileRead::Outcome::unreadable, {}, error.description()};
    }
}

// Other exceptions, such as std::bad_alloc, pass through to the caller.
std::optional<std::string> ownerOnlyFileFailure(const std::function<void()>& step) {
    try {
        step();
        return std::nullopt;
    } catch (const fs::filesystem_error& error) {
        return error.code().message();
    } catch (const OwnerOnlyFileError& error) {
        return error.description();
    }
}

} // namespace orvant::system
