#include "fileio/volume_file.h"

#include <algorithm>
#include <cstring>

#include "fileio/errors.h"
#include "fileio/interrupt_cleanup.h"
#include "fileio/volume_spanning.h"

namespace plux {

int VolumeFile::openWrite(const std::string& name) {
    writing = 1;
    bitPos = 32;
    word = 0;
    status = 0;
    writeFailure = 0;
    diskFilledEarly = false;
    byteCount = 0;
    volume = 0;
    lastVolume = -1;
    finalName = name;
    physicalName.clear();
    bufPos = 0;
    bufEnd = 0;
    return openVolume(0);
}

bool VolumeFile::beginsWith(const std::string& path, std::string_view start) {
    std::unique_ptr<HostFile> file = host->openRead(path);
    if (!file) return false;
    std::string head(start.size(), '\0');
    return file->read(head.data(), head.size()) == head.size() && head == start;
}

int VolumeFile::openRead(const std::string& name, std::string_view wholeFileStart) {
    writing = 0;
    bitPos = -1;
    status = 0;
    byteCount = 0;
    volume = 0;
    finalName = name;
    bufPos = 0;
    bufEnd = 0;
    // A file written over several volumes starts with name.q00 and ends with
    // name itself; which part is the last is known once name is reached.
    std::string firstPart = volumeName(name, 0);
    bool spanned = firstPart != name && host->exists(firstPart);
    if (spanned && !wholeFileStart.empty())
        spanned = !beginsWith(name, wholeFileStart) && beginsWith(firstPart, wholeFileStart);
    lastVolume = spanned ? -1 : 0;
    physicalName = spanned ? firstPart : name;
    handle = host->openRead(physicalName);
    if (!handle) {
        setErrorReason(host->failureReason());
        setErrorArg(0, physicalName);
        return -2;
    }
    capacity = handle->length();
    return 0;
}

int VolumeFile::writeBlock(const void* bytes, int count) {
    const unsigned char* source = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        int n = std::min(count, kBufferSize - bufPos);
        std::memcpy(buffer + bufPos, source, static_cast<std::size_t>(n));
        bufPos += n;
        source += n;
        count -= n;
        if (bufPos + kBlockReserve > kBufferSize) {
            int result = writeOut();
            if (result < 0) return result;
        }
    }
    return 0;
}

int VolumeFile::readBlock(void* destination, int count) {
    unsigned char* target = static_cast<unsigned char*>(destination);
    while (count > 0) {
        if (bufPos == bufEnd) {
            int result = fill();
            if (result < 0) return result;
        }
        int n = std::min(count, bufEnd - bufPos);
        std::memcpy(target, buffer + bufPos, static_cast<std::size_t>(n));
        bufPos += n;
        target += n;
        count -= n;
    }
    return 0;
}

int VolumeFile::refillAndGetWord() {
    while (bufEnd - bufPos < kWordSize) {
        int result = fill();
        if (result < 0) return result;
    }
    return getWord();
}

int VolumeFile::flush() {
    if (!writing) {
        bitPos = -1;  // the rest of a partly read word is dropped
        return 0;
    }
    if (bitPos < 32) {
        int result = putWord();  // the unset low bits are zero
        if (result < 0) return result;
        word = 0;
        bitPos = 32;
    }
    return writeOut();
}

int VolumeFile::close() {
    int result = flush();
    if (result < 0) return result;
    result = closeVolume();
    if (result < 0) return result;
    completedVolumes.clear();  // the file is whole (namePart forgot them): no longer ours to remove
    if (writing && part > 0) removeStaleParts(part);
    return 0;
}

void VolumeFile::removeStaleParts(int first) {
    // A reader follows .qNN parts for as long as they exist, so parts from
    // an earlier file under this name that had more of them would be read
    // as this file's: the file they belonged to has just been replaced.
    for (int n = first;; ++n) {
        const std::string name = volumeName(finalName, n);
        if (name == finalName || !host->exists(name) || !host->remove(name)) return;
    }
}

bool VolumeFile::atEnd() const {
    return !writing && bufPos == bufEnd && handle && volume == lastVolume &&
           handle->position() >= capacity;
}

void VolumeFile::abandon() {
    handle.reset();
    if (!writing) return;
    if (!temporaryPath.empty()) {
        host->remove(temporaryPath);
        interrupts::forgetFile(temporaryPath);
    }
    temporaryPath.clear();
    for (const std::string& name : completedVolumes) {
        host->remove(name);
        interrupts::forgetFile(name);
    }
    completedVolumes.clear();
}

int VolumeFile::writeFailed(int code) {
    writeFailure = code;
    if (stopRunOnWriteFailure) fatalError(code);
    return code;
}

int VolumeFile::writeOut() {
    if (discardWrites) {
        bufPos = 0;
        return 0;
    }
    if (writeFailure < 0) return writeFailed(writeFailure);
    int start = 0;
    while (bufPos > 0) {
        if (!handle) break;  // an earlier volume change failed and was reported
        std::uint64_t written = handle->position();
        if (written >= capacity) {
            int result = switchWriteVolume();
            if (result < 0) {
                std::memmove(buffer, buffer + start, static_cast<std::size_t>(bufPos));
                return writeFailed(result);
            }
            continue;
        }
        // A part never holds more than the room found when it was begun.
        std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(bufPos), capacity - written));
        std::size_t moved = handle->write(buffer + start, n);
        if (moved == 0) {
            setErrorReason(host->failureReason());
            break;
        }
        bufPos -= static_cast<int>(moved);
        start += static_cast<int>(moved);
        if (moved == n) continue;
        // Short: the disk filled before the room found for this part was
        // used. At a terminal that is a full volume: the part ends here and
        // the user is asked for the next disk. Without one, or when a fresh
        // part takes nothing at all, it is a failed write.
        const std::uint64_t held = handle->position();
        if (!host->hasConsole() || held == 0) break;
        capacity = held;
        diskFilledEarly = true;
    }
    if (bufPos == 0) return 0;
    // The unwritten bytes stay, at the start of the buffer.
    std::memmove(buffer, buffer + start, static_cast<std::size_t>(bufPos));
    setErrorArg(0, physicalName);
    return writeFailed(-5);
}

int VolumeFile::fill() {
    if (bufPos < bufEnd) std::memmove(buffer, buffer + bufPos, static_cast<std::size_t>(bufEnd - bufPos));
    bufEnd -= bufPos;
    bufPos = 0;
    if (!handle) {
        setErrorArg(0, physicalName);
        return -6;
    }
    if (handle->position() >= capacity) {
        int result = switchReadVolume();
        if (result < 0) return result;
    }
    std::uint64_t left = capacity - handle->position();
    std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(kBufferSize - bufEnd), left));
    std::size_t got = handle->read(buffer + bufEnd, n);
    bufEnd += static_cast<int>(got);
    if (got < n) {
        setErrorReason(host->failureReason());
        setErrorArg(0, physicalName);
        return -6;
    }
    return 0;
}

}  // namespace plux
