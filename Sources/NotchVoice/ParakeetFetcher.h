#pragma once

#include "NotchCore/Voice/ModelDownloadError.h"
#include "NotchCore/Voice/ParakeetModel.h"
#include "NotchCore/Voice/TranscriptionEngine.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quillmere {

// Why a fetch ended early, before it is worded for the card.
struct FetchFailure {
    enum class Kind {
        cancelled,
        offline,         // no connection, or it dropped
        stalled,         // too few bytes within the stall window
        httpStatus,      // the server answered with an error status (`code`)
        errorPage,       // a web page came instead of a file
        invalidResponse, // no usable length, a bad range, a refused redirect
        tooLarge,        // announced or sent past the per-file cap
        mismatch,        // length, encoding or checksum differ from the published file
        noSpace,         // the disk is full
        writeFailed,     // another file-system failure
        networkDisabled, // a request outside the gate's open window
        noEngine,        // the precision has no form for our runtime
        redirectLoop,    // more redirects than allowed
    };
    Kind kind = Kind::writeFailed;
    int code = 0;
    QString detail; // for the log, never shown

    // The card's error; none for a cancellation.
    static std::optional<ModelDownloadError> classify(const FetchFailure& failure);
};

// Brings the model's files into the model folder. Runs on a worker thread and blocks it until the
// files are down, it fails, or `cancel` is set.
class ParakeetFetcher {
public:
    virtual ~ParakeetFetcher() = default;
    // `progress`: the raw fraction, reaching 0.5 when the files are down; called on the worker.
    virtual std::optional<FetchFailure> fetch(const QString& directory,
                                              ParakeetModel::Precision precision,
                                              const std::function<void(double)>& progress,
                                              const TranscriptionCancel& cancel) = 0;
    // The files it brings, with the sizes it checks them against.
    virtual std::vector<ParakeetModel::File> files(ParakeetModel::Precision precision) const {
        std::vector<ParakeetModel::File> all = ParakeetModel::files(precision);
        for (const ParakeetModel::File& extra : ParakeetModel::extraFiles()) {
            all.push_back(extra);
        }
        return all;
    }
};

} // namespace quillmere
