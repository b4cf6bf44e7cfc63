#pragma once

// Brings the text-recognition archive of the Orvendel screen-capture product
// into the capture store: each row of the table "ocrresults" in the
// archive's "text.sqlite" becomes one archived Capture that points at the
// archive's own image file under "screenshots". No image is copied or read.
//
// The import runs on a thread of its own, never on the caller's. It checks
// the whole archive for NULL values first, then reads and inserts row by
// row, each row its own write transaction, so that its memory does not grow
// with the archive, an interrupted import keeps what it has done and a later
// run skips it. It runs until the last row, the first error, or a stop
// request, which ends it within a few thousand steps of the archive's
// queries (rows already inserted stay). An archive whose "text.sqlite" is
// missing or is not a regular file (a FIFO, a device) is refused before it
// is opened, since reading one could wait or run for ever. An image path whose ".." components would climb
// out of the archive's screenshots folder is resolved within that folder.

#include "VantorelShared/store/DatabaseManaging.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <stop_token>

namespace vantorel::ArchiveImporter {

// The error of an import that ended because a stop was requested.
class ImportStopped : public std::runtime_error {
public:
    ImportStopped();
};

// (rows done, rows in the archive), after every row skipped or inserted.
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;
// (rows inserted, nullptr) on success; (0, the error) on failure.
using CompletionHandler = std::function<void(std::int64_t inserted, std::exception_ptr error)>;

// Starts the import of the archive folder `sourceDir` into `db` and returns
// at once. The future gives the number of rows inserted, or rethrows the
// error from get(): StoreError of the archive or of the store, DecodingError
// for a NULL imagepath or imagetext, unchanged; std::runtime_error naming the
// file when "text.sqlite" is missing or not a regular file; ImportStopped
// (or the archive's interrupted query) after `stop` was requested.
//
// Threads: onProgress and onCompletion run on the import's thread, between
// two rows and at the very end; a UI caller posts what it needs to its own
// thread. onCompletion runs just before the future becomes ready, so it must
// not wait on the future itself. Neither should throw: an exception from
// onProgress ends the import with that error; one from onCompletion is
// dropped.
//
// Lifetime: the import keeps `db` and the handlers alive until it ends.
// Like std::async, destroying the future without get() waits for the end,
// so a caller that must not block keeps the future until onCompletion.
// Throws on the caller's thread only when db is null (std::invalid_argument)
// or no thread can be started (std::system_error).
[[nodiscard]] std::future<std::int64_t> importFromOrvendel(std::filesystem::path sourceDir,
                                                           std::shared_ptr<DatabaseManaging> db,
                                                           ProgressHandler onProgress = {},
                                                           CompletionHandler onCompletion = {},
                                                           std::stop_token stop = {});

} // namespace vantorel::ArchiveImporter
