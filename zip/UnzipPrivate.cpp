/*
 * Reads a zip archive from a QIODevice and extracts its entries. openArchive finds the end record,
 * seeks to the central directory and parses each central record into a map from decoded name to
 * entry, counting the entries it skips or refuses. Extraction checks each entry's local header
 * once, then decrypts and copies or inflates its data while updating a CRC-32, writing through a
 * staged file that replaces the target only on success. All methods share buffer1 (also seen as
 * uBuffer) and buffer2, so each read may overwrite what an earlier call left there. reset clears
 * the archive state, and closeArchive disconnects the device before it.
 */
#include "zip/UnzipPrivate.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <zlib.h>

#include "platform/StagedFile.h"
#include "zip/DosDateTime.h"
#include "zip/EntryName.h"
#include "zip/EntryPath.h"
#include "zip/ZipKeys.h"
#include "zip/ZipRecords.h"

using namespace zipformat;

// uBuffer points at buffer1's bytes, so the record readers and zlib see exactly what readFully
// wrote into buffer1.
UnzipPrivate::UnzipPrivate()
    : buffer1(new char[BufferSize]), buffer2(new char[BufferSize]), uBuffer(reinterpret_cast<uchar*>(buffer1.get()))
{
}

UnzipPrivate::~UnzipPrivate()
{
    // closeArchive does nothing without a device, so reset is called as well; it also deletes
    // file.
    closeArchive();
    reset();
}

// QIODevice::read may return fewer bytes than asked, hence the loop. The result is -1 only when
// the very first read fails; otherwise it is the count got before end or error, so callers detect
// a short read by comparing it with size.
qint64 UnzipPrivate::readFully(char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = device->read(data + done, size - done);
        if (n <= 0)
            return n < 0 && done == 0 ? -1 : done;
        done += n;
    }
    return done;
}

UnZip::ErrorCode UnzipPrivate::openArchive(QIODevice* dev)
{
    // A closed device is opened read-only; one that is open but not readable is refused.
    if ((!dev->isOpen() && !dev->open(QIODevice::ReadOnly)) || !dev->isReadable()) {
        qDebug() << "Unable to open device for reading";
        reset();
        return UnZip::CannotOpen;
    }
    device = dev;
    // Only a device not held as file is watched: if it is destroyed, deviceDestroyed drops it and
    // the archive state.
    if (device != file)
        connect(device, &QObject::destroyed, this, &UnzipPrivate::deviceDestroyed);

    UnZip::ErrorCode ec = seekToCentralDirectory();
    if (ec != UnZip::Ok) {
        closeArchive();
        return ec;
    }
    // An empty archive is Ok with headers left null.
    if (cdEntryCount == 0)
        return UnZip::Ok;

    qint64 records = 0;
    // Signatures are read until one is not a central record's; a read failure before that keeps
    // whatever entries were already accepted.
    for (;;) {
        if (readFully(buffer1.get(), 4) != 4) {
            if (headers && !headers->empty()) {
                qDebug() << "Corrupted zip archive. Some files might be extracted.";
                return UnZip::PartlyCorrupted;
            }
            closeArchive();
            qDebug() << "Corrupted or invalid zip archive. Closing.";
            return UnZip::Corrupted;
        }
        if (getUInt32(uBuffer) != CentralRecordSignature)
            break;
        // A record that fails to parse closes the whole archive, even after good records.
        ec = parseCentralDirectoryRecord();
        if (ec != UnZip::Ok) {
            closeArchive();
            return ec;
        }
        ++records;
    }
    // Fewer records than the end record counts: the directory was cut short or its offset is wrong.
    if (records < cdEntryCount) {
        // records also counts skipped and refused records, so records can be above zero while
        // headers is empty; that case is Corrupted. Example: the end record counts 5, three
        // records parse and one entry is kept, giving PartlyCorrupted.
        if (records == 0 || !headers || headers->empty()) {
            closeArchive();
            qDebug() << "Corrupted or invalid zip archive. Closing.";
            return UnZip::Corrupted;
        }
        qDebug() << "Corrupted zip archive. Some files might be extracted.";
        return UnZip::PartlyCorrupted;
    }
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::seekToCentralDirectory()
{
    const qint64 size = device->size();
    archiveSize = size;
    // A file shorter than the end record cannot hold one.
    if (size < EndRecordSize)
        return UnZip::InvalidArchive;

    // The end record is the signature found first searching backwards from the end, at least a whole record
    // before it. The first block read is the archive's last 65,557 bytes, which hold the record and a comment of
    // any length; data appended to the archive makes the search go on in blocks, each overlapping the next by
    // three bytes so that a signature across their border is seen.
    qint64 found = -1;
    qint64 blockEnd = size;
    qint64 blockStart = size - std::min(size, MaxEndRecordSearch);
    for (;;) {
        const qint64 n = blockEnd - blockStart;
        if (!device->seek(blockStart))
            return UnZip::SeekError;
        if (readFully(buffer1.get(), n) != n)
            return UnZip::ReadError;
        // The search starts no later than size - EndRecordSize, so the record found always fits
        // before the end; for a 100-byte archive read in one block it starts at 100 -
        // EndRecordSize and walks down to 0.
        for (qint64 i = std::min(n - 4, size - EndRecordSize - blockStart); i >= 0; --i) {
            if (getUInt32(uBuffer + i) == EndRecordSignature) {
                found = blockStart + i;
                break;
            }
        }
        if (found >= 0 || blockStart == 0)
            break;
        blockEnd = blockStart + 3;
        // Clamping to 0 makes the next block the last one searched.
        blockStart = std::max<qint64>(0, blockEnd - BufferSize);
    }
    if (found < 0)
        return UnZip::InvalidArchive;

    if (!device->seek(found))
        return UnZip::SeekError;
    if (readFully(buffer1.get(), EndRecordSize) != EndRecordSize)
        return UnZip::ReadError;
    const EndRecord record = EndRecord::read(uBuffer);
    eocdOffset = quint32(found);
    cdOffset = record.directoryOffset;
    cdEntryCount = record.entryCount;
    // The archive comment follows the end record directly and is read as UTF-8 whatever the flags.
    if (readFully(buffer2.get(), record.commentLength) != record.commentLength)
        return UnZip::ReadError;
    comment = QString::fromUtf8(buffer2.get(), record.commentLength);
    // Leaves the device at the first central record for openArchive's loop.
    if (!device->seek(cdOffset))
        return UnZip::SeekError;
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::parseCentralDirectoryRecord()
{
    // openArchive has already read the four signature bytes.
    if (readFully(buffer1.get(), CentralRecordSize - 4) != CentralRecordSize - 4)
        return UnZip::ReadError;
    const CentralRecord record = CentralRecord::read(uBuffer);

    bool skip = false;
    if (record.method != MethodStored && record.method != MethodDeflated) {
        qDebug() << "Unsupported compression method. Skipping file.";
        skip = true;
    }
    if (record.nameLength == 0) {
        qDebug() << "Skipping file with no name.";
        skip = true;
    }
    // The name is read even for skipped entries so the device moves on toward the next record.
    if (readFully(buffer2.get(), record.nameLength) != record.nameLength)
        return UnZip::ReadError;
    const QByteArray rawName(buffer2.get(), record.nameLength);
    QString name;
    const bool decoded = EntryName::decode(rawName.constData(), rawName.size(), record.flags, name);
    // The low byte is the version times ten, so 20 means 2.0 and anything from 21 on is
    // unsupported.
    const int version = record.versionNeeded & 0xff;
    const auto same = headers ? headers->find(name) : EntryMap::iterator();
    // Identical raw bytes are not taken: a duplicate record replaces the earlier entry below. Only
    // different bytes decoding to an existing name are refused.
    const bool taken = headers && same != headers->end() && same->second->rawName != rawName;
    if (!skip && (!decoded || taken)) {
        // Flagged UTF-8 without being so, or read as another entry's name: it has no name of its own.
        qDebug().noquote() << (decoded ? "Entry name reads as another entry's, not extracted:"
                                       : "Entry name is not valid UTF-8 as its flag says, not extracted:")
                           << rawName.toHex();
        if (!device->seek(device->pos() + record.extraLength + record.commentLength))
            return UnZip::SeekError;
        ++refusedEntryCount;
        return UnZip::Ok;
    }
    if (!skip && version < 21) {
        if (!device->seek(device->pos() + record.extraLength))
            return UnZip::SeekError;
        if (readFully(buffer2.get(), record.commentLength) != record.commentLength)
            return UnZip::ReadError;
        auto entry = std::make_unique<ZipEntryP>();
        entry->generalFlags = record.flags;
        entry->method = record.method;
        entry->modTime = record.modTime;
        entry->modDate = record.modDate;
        entry->crc = record.crc;
        entry->compressedSize = record.compressedSize;
        entry->uncompressedSize = record.uncompressedSize;
        entry->localHeaderOffset = record.localHeaderOffset;
        entry->rawName = rawName;
        // Unlike the archive comment, an entry comment is decoded with the local 8-bit codec.
        entry->comment = QString::fromLocal8Bit(buffer2.get(), record.commentLength);
        if (!headers)
            headers = std::make_unique<EntryMap>();
        (*headers)[name] = std::move(entry);
        return UnZip::Ok;
    }
    if (!skip) {
        QString text = QString::number(version);
        // Two digits get a dot, so 45 prints as 4.5; other lengths print as they are.
        if (text.size() == 2)
            text.insert(1, QLatin1Char('.'));
        qDebug().noquote() << QStringLiteral("Unsupported PKZip version (%1). Skipping file: %2")
                                  .arg(text, name.isEmpty() ? QStringLiteral("<undefined>") : name);
    }
    // Entries skipped for method or empty name land here too and are counted as unsupported,
    // though only the version case is logged here.
    if (!device->seek(device->pos() + record.extraLength + record.commentLength))
        return UnZip::SeekError;
    ++unsupportedEntryCount;
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::extractAll(const QDir& dir, UnZip::ExtractionOptions options)
{
    if (!device)
        return UnZip::NoArchiveOpen;
    knownDirectory.clear();
    const QString root = dir.absolutePath();
    extractionRoot = root;
    // createDirectory makes the folder and fills canonicalRoot on first need.
    canonicalRoot = QFileInfo(root).canonicalFilePath();  // empty until the folder exists
    if (headers) {
        for (const auto& e : *headers) {
            // Every name is checked before anything is written, so one unsafe name leaves the disk
            // untouched.
            if (!EntryPath::isSafe(e.first, root)) {
                qDebug() << "Unsafe entry name, nothing extracted:" << e.first;
                return UnZip::InvalidArchive;
            }
        }
    }

    // Failures that let the next entries be extracted still make the result non-Ok.
    UnZip::ErrorCode pending = UnZip::Ok;
    if (headers) {
        for (auto& e : *headers) {
            ZipEntryP& entry = *e.second;
            // skipAllEncrypted persists across calls until reset, so after one SkipAllEncrypted
            // every later encrypted entry is passed over unread.
            if (entry.isEncrypted() && skipAllEncrypted) {
                if (pending == UnZip::Ok)
                    pending = UnZip::SkipAllEncrypted;
                continue;
            }
            const UnZip::ErrorCode ec = extractFile(e.first, entry, dir, options);
            switch (ec) {
            case UnZip::Ok:
                break;
            case UnZip::WrongPassword:
                if (pending == UnZip::Ok)
                    pending = ec;
                break;
            case UnZip::SkipAllEncrypted:
                skipAllEncrypted = true;
                if (pending == UnZip::Ok)
                    pending = ec;
                break;
            case UnZip::Corrupted:
                qDebug().noquote() << "Corrupted entry" << e.first;
                // Corrupted and every other hard error stop extraction at this entry; files
                // already written stay.
                return ec;
            default:
                return ec;
            }
        }
    }
    // The counts only decide the result when no entry failed; unsupported entries outrank refused
    // ones.
    if (pending == UnZip::Ok && unsupportedEntryCount > 0) {
        qDebug() << "Entries with an unsupported method or version were not extracted:" << unsupportedEntryCount;
        pending = UnZip::DecompressorError;
    }
    if (pending == UnZip::Ok && refusedEntryCount > 0) {
        qDebug() << "Entries without a name of their own were not extracted:" << refusedEntryCount;
        pending = UnZip::InvalidArchive;
    }
    return pending;
}

UnZip::ErrorCode UnzipPrivate::extractFile(const QString& name, ZipEntryP& entry, const QDir& dir,
                                           UnZip::ExtractionOptions options)
{
    const QString path = EntryPath::withSlashes(name);
    const QString root = dir.absolutePath();
    // A trailing slash marks a folder entry; check-only and flattened runs create no folders.
    if (path.endsWith(QLatin1Char('/'))) {
        if (options & (UnZip::CheckOnly | UnZip::FlattenEntryPaths))
            return UnZip::Ok;
        const QString target = QStringLiteral("%1/%2").arg(root, QDir::cleanPath(path));
        if (!createDirectory(target)) {
            qDebug().noquote() << QStringLiteral("Unable to create directory: %1").arg(target);
            return UnZip::CannotCreateDirectory;
        }
        return UnZip::Ok;
    }
    if (options & UnZip::CheckOnly)
        return extractFile(name, entry, nullptr);

    QString targetDir = root;
    QString fileName = path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For "a/b/c.txt" the file c.txt goes to root/a/b, or straight into root with
    // FlattenEntryPaths.
    if (slash > 0) {
        if (!(options & UnZip::FlattenEntryPaths)) {
            targetDir = QStringLiteral("%1/%2").arg(root, QDir::cleanPath(path.left(slash)));
            if (!createDirectory(targetDir)) {
                qDebug().noquote() << QStringLiteral("Unable to create directory: %1").arg(targetDir);
                return UnZip::CannotCreateDirectory;
            }
        }
        fileName = path.mid(slash + 1);
    }
    // TargetMustExist only skips this call; folders from the entry path were already made above.
    // Repeating the same folder costs nothing thanks to knownDirectory.
    if (!(options & UnZip::TargetMustExist) && !createDirectory(targetDir)) {
        qDebug().noquote() << QStringLiteral("Unable to create output directory %1").arg(targetDir);
        return UnZip::CannotCreateDirectory;
    }

    // Written beside the target and renamed over it only once the CRC-32 checked; not flushed per file.
    const QString target = QStringLiteral("%1/%2").arg(targetDir, fileName);
    platform::StagedFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << QStringLiteral("Unable to open %1 for writing").arg(target);
        return UnZip::CannotOpen;
    }
    const UnZip::ErrorCode ec = extractFile(name, entry, &out);
    if (ec != UnZip::Ok) {
        // Discarding leaves any existing target file unchanged.
        out.discard();
        return ec;
    }
    // The modification time from the entry is handed to commit; failing to set it is only logged
    // below.
    if (!out.commit(convertDateTime(entry.modDate, entry.modTime))) {
        qDebug().noquote() << QStringLiteral("Unable to open %1 for writing").arg(target);
        return UnZip::WriteError;
    }
    if (!out.timeSet())
        qDebug().noquote() << QStringLiteral("Unable to set last modified time on file: %1").arg(target);
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::extractFile(const QString& name, ZipEntryP& entry, QIODevice* out)
{
    // The local header is parsed once per entry; later calls reuse the dataOffset it stored.
    if (!entry.localHeaderChecked) {
        const UnZip::ErrorCode ec = parseLocalHeaderRecord(entry);
        if (ec != UnZip::Ok)
            return ec;  // checked again at the next attempt: the data offset is known only after a good check
        entry.localHeaderChecked = true;
    }
    if (!device->seek(entry.dataOffset))
        return UnZip::SeekError;

    qint64 dataSize = entry.compressedSize;
    std::unique_ptr<ZipKeys> keys;
    if (entry.isEncrypted()) {
        // Encrypted data must hold at least the encryption header.
        if (dataSize < EncryptionHeaderSize) {
            qDebug().noquote() << QStringLiteral("Unable to decrypt %1").arg(name);
            return UnZip::Corrupted;
        }
        // Keys are built fresh from the current password each attempt, so a password changed
        // between attempts is used.
        keys = std::make_unique<ZipKeys>(password.toLocal8Bit());
        const UnZip::ErrorCode ec = testPassword(*keys, name, entry);
        if (ec != UnZip::Ok)
            return ec;
        // The encryption header is not part of the entry's data.
        dataSize -= EncryptionHeaderSize;
    }
    // Empty data is valid only for an empty entry whose CRC is 0.
    if (dataSize == 0)
        return entry.crc != 0 || entry.uncompressedSize != 0 ? UnZip::Corrupted : UnZip::Ok;

    quint32 crc = quint32(crc32(0, Z_NULL, 0));
    qint64 produced = 0;
    UnZip::ErrorCode ec;
    if (entry.method == MethodStored) {
        // A stored entry's data is its content, so the two sizes must match.
        if (dataSize != entry.uncompressedSize)
            return UnZip::Corrupted;
        ec = extractStoredFile(dataSize, keys.get(), crc, produced, out);
    } else {
        ec = inflateFile(dataSize, entry.uncompressedSize, keys.get(), crc, produced, out);
    }
    if (ec != UnZip::Ok)
        return ec;
    // Size and CRC together confirm the output; a short read shows up here as produced below the
    // recorded size.
    if (produced != entry.uncompressedSize || crc != entry.crc)
        return UnZip::Corrupted;
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::parseLocalHeaderRecord(ZipEntryP& entry)
{
    if (!device->seek(entry.localHeaderOffset))
        return UnZip::SeekError;
    if (readFully(buffer1.get(), 4) != 4)
        return UnZip::ReadError;
    if (getUInt32(uBuffer) != LocalHeaderSignature)
        return UnZip::InvalidArchive;
    if (readFully(buffer1.get(), LocalHeaderSize - 4) != LocalHeaderSize - 4)
        return UnZip::ReadError;
    const LocalHeader header = LocalHeader::read(uBuffer);

    // The local header must agree with the central record on these fields, whatever the flags.
    if (header.method != entry.method || header.flags != entry.generalFlags || header.modTime != entry.modTime ||
        header.modDate != entry.modDate)
        return UnZip::HeaderMismatch;
    // With a data descriptor the local CRC and sizes need not be set; the descriptor is checked
    // instead, below.
    if (!entry.hasDataDescriptor() &&
        (header.crc != entry.crc || header.compressedSize != entry.compressedSize ||
         header.uncompressedSize != entry.uncompressedSize))
        return UnZip::HeaderMismatch;
    if (header.nameLength == 0)
        return UnZip::HeaderMismatch;
    if (readFully(buffer2.get(), header.nameLength) != header.nameLength)
        return UnZip::ReadError;
    if (QByteArray::fromRawData(buffer2.get(), header.nameLength) != entry.rawName) {
        qDebug() << "Filename in local header mismatches.";
        return UnZip::HeaderMismatch;
    }
    // The local extra field may differ in length from the central one: the data follows the local one.
    const qint64 dataOffset = qint64(entry.localHeaderOffset) + LocalHeaderSize + header.nameLength +
                              header.extraLength;
    // Data running past the end of the archive is rejected before any of it is read.
    if (dataOffset + entry.compressedSize > archiveSize)
        return UnZip::Corrupted;
    if (!device->seek(dataOffset))
        return UnZip::SeekError;
    // Stored so later extractions seek straight to the data.
    entry.dataOffset = quint32(dataOffset);

    if (entry.hasDataDescriptor()) {
        if (!device->seek(dataOffset + entry.compressedSize))
            return UnZip::SeekError;
        if (readFully(buffer2.get(), 4) != 4)
            return UnZip::ReadError;
        const uchar* d = reinterpret_cast<const uchar*>(buffer2.get());
        int at = 0;
        int rest = 8;
        // The descriptor may start with a signature. With it, the CRC lies at 4 and 12 more bytes
        // are read; without it, the first four bytes are the CRC and 8 more hold the sizes.
        if (getUInt32(d) == DataDescriptorSignature) {
            at = 4;
            rest = 12;
        }
        if (readFully(buffer2.get() + 4, rest) != rest)
            return UnZip::ReadError;
        if (getUInt32(d + at) != entry.crc || getUInt32(d + at + 4) != entry.compressedSize ||
            getUInt32(d + at + 8) != entry.uncompressedSize)
            return UnZip::HeaderMismatch;
    }
    return UnZip::Ok;
}

// Decrypting the header advances keys, so the entry's data must be decrypted afterwards with this
// same keys object.
UnZip::ErrorCode UnzipPrivate::testPassword(ZipKeys& keys, const QString& name, const ZipEntryP& entry)
{
    uchar header[EncryptionHeaderSize];
    UnZip::ErrorCode ec = UnZip::Ok;
    if (readFully(reinterpret_cast<char*>(header), EncryptionHeaderSize) != EncryptionHeaderSize) {
        ec = UnZip::Corrupted;
    } else {
        keys.decrypt(header, EncryptionHeaderSize);
        // Only the last byte can be checked: the time's high byte with a data descriptor, else the CRC's.
        const uchar expected = entry.hasDataDescriptor() ? uchar(entry.modTime >> 8) : uchar(entry.crc >> 24);
        if (header[EncryptionHeaderSize - 1] != expected)
            ec = UnZip::WrongPassword;
    }
    if (ec != UnZip::Ok)
        qDebug().noquote() << QStringLiteral("Unable to decrypt %1").arg(name);
    return ec;
}

UnZip::ErrorCode UnzipPrivate::extractStoredFile(qint64 size, ZipKeys* keys, quint32& crc, qint64& produced,
                                                 QIODevice* out)
{
    qint64 remaining = size;
    while (remaining > 0) {
        // Reads at most one buffer at a time; a read of 0 ends early and the caller's size check
        // catches it.
        const qint64 n = device->read(buffer1.get(), std::min(BufferSize, remaining));
        if (n < 0)
            return UnZip::ReadError;
        if (n == 0)
            break;
        remaining -= n;
        if (keys)
            keys->decrypt(uBuffer, n);
        // The CRC is taken over the decrypted bytes, matching the recorded CRC of the content.
        crc = quint32(crc32(crc, uBuffer, uInt(n)));
        if (out && out->write(buffer1.get(), n) != n)
            return UnZip::WriteError;
        produced += n;
    }
    return UnZip::Ok;
}

UnZip::ErrorCode UnzipPrivate::inflateFile(qint64 size, qint64 limit, ZipKeys* keys, quint32& crc,
                                           qint64& produced, QIODevice* out)
{
    z_stream zs{};
    // Negative window bits make zlib read raw deflate data without a zlib header, as zip entries
    // hold.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return UnZip::DecompressorError;
    uchar* output = reinterpret_cast<uchar*>(buffer2.get());
    qint64 remaining = size;
    int ret = Z_OK;
    while (remaining > 0 && ret != Z_STREAM_END) {
        const qint64 n = device->read(buffer1.get(), std::min(BufferSize, remaining));
        if (n < 0) {
            inflateEnd(&zs);
            return UnZip::ReadError;
        }
        if (n == 0)
            break;
        remaining -= n;
        if (keys)
            keys->decrypt(uBuffer, n);
        zs.next_in = uBuffer;
        zs.avail_in = uInt(n);
        // The output buffer is drained repeatedly while inflate fills it completely, since one
        // input chunk can inflate to many buffers.
        do {
            zs.next_out = output;
            zs.avail_out = uInt(BufferSize);
            ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
                inflateEnd(&zs);
                return UnZip::DecompressorError;
            }
            const qint64 have = BufferSize - zs.avail_out;
            if (produced + have > limit) {  // more than the recorded size: never written
                inflateEnd(&zs);
                return UnZip::Corrupted;
            }
            // Updated only after the size limit check, so output beyond the recorded size is
            // neither counted nor written.
            crc = quint32(crc32(crc, output, uInt(have)));
            if (out && out->write(buffer2.get(), have) != have) {
                inflateEnd(&zs);
                return UnZip::WriteError;
            }
            produced += have;
        } while (zs.avail_out == 0 && ret != Z_STREAM_END);
    }
    inflateEnd(&zs);
    // Input running out before the deflate stream ends means truncated or corrupt data.
    return ret == Z_STREAM_END ? UnZip::Ok : UnZip::Corrupted;
}

bool UnzipPrivate::createDirectory(const QString& path)
{
    // Entries of one folder mostly follow each other: the folder checked last needs no second look.
    if (path == knownDirectory)
        return true;
    // The extraction folder is made on first need and only then resolved.
    if (canonicalRoot.isEmpty()) {
        if (!QDir().mkpath(extractionRoot)) {
            qDebug().noquote() << QStringLiteral("Unable to create directory: %1").arg(extractionRoot);
            return false;
        }
        canonicalRoot = QFileInfo(extractionRoot).canonicalFilePath();
    }
    // A symbolic link already in the extraction folder may lead out of it: the deepest folder of the path that
    // exists must lie inside before anything is made below it, and the whole path after.
    QString existing = path;
    // Walks up to the deepest existing ancestor, never above the root's length: for root /x and
    // path /x/a/b with only /x existing, existing becomes /x.
    while (!QFileInfo::exists(existing) && existing.size() > extractionRoot.size())
        existing = QFileInfo(existing).path();
    if (!isInsideExtractionRoot(existing)) {
        qDebug().noquote() << QStringLiteral("Folder lies outside the extraction folder: %1").arg(path);
        return false;
    }
    if (!QDir(path).exists() && !QDir().mkpath(path)) {
        qDebug().noquote() << QStringLiteral("Unable to create directory: %1").arg(path);
        return false;
    }
    // Checked again after creation, because the new path resolves only once it exists.
    if (existing != path && !isInsideExtractionRoot(path)) {
        qDebug().noquote() << QStringLiteral("Folder lies outside the extraction folder: %1").arg(path);
        return false;
    }
    // Cached only after both checks passed.
    knownDirectory = path;
    return true;
}

bool UnzipPrivate::isInsideExtractionRoot(const QString& path) const
{
    // A path that does not exist resolves empty and so counts as outside.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return !resolved.isEmpty() && !canonicalRoot.isEmpty() && EntryPath::isWithin(resolved, canonicalRoot);
}

QDateTime UnzipPrivate::convertDateTime(quint16 date, quint16 time)
{
    // Converts the DOS date and time fields of an entry to a local date-time.
    return DosDateTime{time, date}.toLocal();
}

void UnzipPrivate::closeArchive()
{
    if (!device)
        return;
    disconnectDevice();
    reset();
}

// Does not disconnect the device; closeArchive does that first.
void UnzipPrivate::reset()
{
    skipAllEncrypted = false;
    headers.reset();
    device = nullptr;
    delete file;
    file = nullptr;
    cdOffset = eocdOffset = 0;
    archiveSize = 0;
    cdEntryCount = 0;
    unsupportedEntryCount = refusedEntryCount = 0;
    comment.clear();
}

void UnzipPrivate::deviceDestroyed(QObject*)
{
    qDebug() << "Unexpected device destruction detected.";
    device = nullptr;  // gone: nothing may be called on it
    reset();
}

void UnzipPrivate::disconnectDevice()
{
    // file was never connected, so it has nothing to disconnect.
    if (device && device != file)
        disconnect(device, nullptr, this, nullptr);
}
