// Opening and closing the parts (volumes) of a compressed file, and their names.
#include "fileio/volume_spanning.h"

#include <cstdio>

#include "fileio/errors.h"
#include "fileio/interrupt_cleanup.h"
#include "fileio/volume_file.h"

namespace plux {

namespace {

constexpr const char* kTemporaryPrefix = "~Temp";
constexpr std::uint64_t kLeastRoom = 24;  // below this a disk is treated as full

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

std::string volumeName(const std::string& name, int n) {
    std::size_t fileStart = name.find_last_of("/\\:");
    fileStart = fileStart == std::string::npos ? 0 : fileStart + 1;
    std::size_t dot = name.rfind('.');
    std::size_t cut = dot != std::string::npos && dot >= fileStart ? dot : name.size();
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, n <= 99 ? ".q%02d" : ".%03d", n);
    return name.substr(0, cut) + suffix;
}

int VolumeFile::openVolume(int number) {
    volume = number;
    if (number == 0) byteCount = 0;
    return writing ? openWriteVolume(number) : openReadVolume(number);
}

int VolumeFile::queryCapacity() {
    std::optional<std::uint64_t> room = host->freeSpace(finalName);
    if (!room) {
        setErrorReason(host->failureReason());
        std::string directory = directoryOf(finalName);
        setErrorArg(0, directory.empty() ? "." : directory);
        return -1;
    }
    capacity = *room & ~std::uint64_t{15};
    return 0;
}

int VolumeFile::openWriteVolume(int number) {
    part = number;
    int result = queryCapacity();
    if (result < 0) return result;
    // After a disk filled early its free space is not to be trusted: the user
    // is asked for the next disk whatever it reports.
    bool askAnyway = diskFilledEarly;
    diskFilledEarly = false;
    for (int message = 1; capacity < kLeastRoom || askAnyway; message = 2) {
        askAnyway = false;
        showPrompt(*host, message);
        // Nobody can answer without a terminal: fail instead of waiting for ever.
        if (!host->waitKey()) {
            setErrorArg(0, finalName);
            return -5;
        }
        result = queryCapacity();
        if (result < 0) return result;
    }
    // A fresh, exclusively created file beside the final name, so that the
    // closing rename stays on one file system and nothing planted is reused.
    {
        interrupts::SignalsHeld hold;  // never a temporary file that an interrupt would leave
        handle = host->createTemporary(directoryOf(finalName), kTemporaryPrefix, physicalName);
        if (handle) interrupts::trackFile(physicalName);
    }
    if (!handle) {
        // The user named the destination, not the temporary file beside it.
        setErrorReason(host->failureReason());
        setErrorArg(0, finalName);
        return -2;
    }
    temporaryPath = physicalName;
    if (number > 0) showMessage(*host, 4);
    return 0;
}

int VolumeFile::openReadVolume(int number) {
    std::string next = volumeName(finalName, number);
    if (lastVolume < 0 && host->exists(next)) {
        physicalName = next;
    } else {
        physicalName = finalName;  // the plain name holds the last part
        lastVolume = number;
    }
    handle = host->openRead(physicalName);
    if (!handle) {
        setErrorReason(host->failureReason());
        setErrorArg(0, physicalName);
        return -2;
    }
    showMessage(*host, number > 0 ? 4 : 3);
    capacity = handle->length();
    return 0;
}

int VolumeFile::closeVolume() {
    if (!handle) return 0;
    if (!writing) {
        handle.reset();
        return 0;
    }
    return namePart(volume == lastVolume);
}

int VolumeFile::namePart(bool isLast) {
    // The data reaches the disk before the part takes its name, so a power
    // cut never leaves an empty or partial file under that name.
    const bool synced = handle->sync();
    handle.reset();
    if (!synced) {
        setErrorArg(0, physicalName);
        return -5;
    }
    std::string target = isLast ? finalName : volumeName(finalName, part);
    if (attributes) host->setAttributes(physicalName, *attributes);
    {
        // The rename and the registry change happen together for an interrupt.
        interrupts::SignalsHeld hold;
        // rename replaces an existing target in one step, so a file already
        // under that name stays whole until the new one takes its place.
        if (!host->rename(physicalName, target)) {
            setErrorReason(host->failureReason());
            setErrorArg(0, physicalName);
            setErrorArg(1, target);
            return -3;
        }
        interrupts::forgetFile(physicalName);
        if (isLast) {
            for (const std::string& name : completedVolumes) interrupts::forgetFile(name);
        } else {
            interrupts::trackFile(target);
        }
    }
    host->syncDirectoryOf(target);
    temporaryPath.clear();
    if (!isLast) completedVolumes.push_back(target);
    return 0;
}

int VolumeFile::switchWriteVolume() {
    // A part closed because it is full is never the last one, whatever the
    // driver has set `volume` to; the part that follows inherits the mark.
    bool markedLast = volume == lastVolume;
    int result = namePart(false);
    if (result < 0) return result;
    result = openVolume(part + 1);
    if (markedLast) volume = lastVolume;
    return result;
}

int VolumeFile::switchReadVolume() {
    if (volume == lastVolume) {
        setErrorArg(0, physicalName);  // a cut or damaged file: there is no further part
        return -6;
    }
    int result = closeVolume();
    if (result < 0) return result;
    return openVolume(volume + 1);
}

}  // namespace plux
