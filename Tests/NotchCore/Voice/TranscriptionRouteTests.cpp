/*
 * Checks the pure routing rules for speech to text. TranscriptionRoute::pick maps a preferred
 * engine kind, model readiness and network state either to an engine or to an unavailable route
 * that carries a VoiceError. allowsSilentSwitch decides which engine change may happen silently,
 * and the route, outcome and cancel value types expose their payloads. Each test walks a table of
 * inputs and expected results, and prints the inputs on a mismatch.
 */
#include "NotchCore/Voice/TranscriptionEngine.h"
#include "NotchCore/Voice/TranscriptionRoute.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace quillmere;

namespace {

using K = TranscriptionKind;
using R = TranscriptionRoute;

} // namespace

// Covers all eight combinations of the three inputs. A cloud preference falls back to local only
// when the network is down and the model is ready. With neither available, the error is offline
// rather than modelMissing.
TEST(TranscriptionRoute, PickDecisionTable) {
    const struct {
        K preferred;
        bool modelReady;
        bool online;
        R route;
    } cases[] = {
        {K::local, true, false, R::engine(K::local)},
        {K::local, true, true, R::engine(K::local)},
        // The network being up never sends a local preference to the cloud.
        {K::local, false, true, R::unavailable(VoiceError::modelMissing)},
        {K::local, false, false, R::unavailable(VoiceError::modelMissing)},
        {K::cloud, false, true, R::engine(K::cloud)},
        {K::cloud, true, true, R::engine(K::cloud)},
        {K::cloud, true, false, R::engine(K::local)},
        {K::cloud, false, false, R::unavailable(VoiceError::offline)},
    };
    // The streamed text names the failing row, since EXPECT_EQ alone would not say which of the
    // eight combinations broke.
    for (const auto& c : cases) {
        EXPECT_EQ(R::pick(c.preferred, c.modelReady, c.online), c.route)
            << rawValue(c.preferred).toStdString() << " ready=" << c.modelReady
            << " online=" << c.online;
    }
}

// Only cloud to local is allowed silently, which is the same direction pick falls back in when
// offline. A kind paired with itself is not treated as a switch.
TEST(TranscriptionRoute, SilentSwitchOnlyFromCloudToLocal) {
    const struct {
        K from;
        K to;
        bool allowed;
    } cases[] = {
        {K::local, K::local, false},
        {K::cloud, K::cloud, false},
        {K::local, K::cloud, false},
        {K::cloud, K::local, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::allowsSilentSwitch(c.from, c.to), c.allowed)
            << rawValue(c.from).toStdString() << " -> " << rawValue(c.to).toStdString();
    }
}

// An engine route has a kind and no error, and an unavailable route has the reverse. Equality
// compares both the variant and its payload, so two unavailable routes with different errors are
// unequal.
TEST(TranscriptionRoute, PayloadsAndEquality) {
    EXPECT_EQ(R::unavailable(VoiceError::offline).kind(), std::nullopt);
    EXPECT_EQ(R::unavailable(VoiceError::offline).error(), VoiceError::offline);
    EXPECT_EQ(R::engine(K::local).kind(), K::local);
    EXPECT_EQ(R::engine(K::local).error(), std::nullopt);
    EXPECT_NE(R::engine(K::local), R::engine(K::cloud));
    EXPECT_NE(R::unavailable(VoiceError::offline), R::unavailable(VoiceError::modelMissing));
    EXPECT_NE(R::engine(K::local), R::unavailable(VoiceError::modelMissing));
}

// fromRawValue is an exact, case-sensitive match with no trimming, so "Local" and " local" parse
// to nothing. allCases fixes the order as local, then cloud.
TEST(TranscriptionKind, RawValuesAndTraits) {
    const struct {
        QString raw;
        std::optional<K> kind;
    } cases[] = {
        {"local", K::local}, {"cloud", K::cloud},      {"Local", std::nullopt},
        {"", std::nullopt},  {" local", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromRawValue<K>(c.raw), c.kind) << c.raw.toStdString();
    }
    ASSERT_EQ(allCases<K>().size(), 2u);
    EXPECT_EQ(allCases<K>()[0], K::local);
    EXPECT_EQ(allCases<K>()[1], K::cloud);
    EXPECT_EQ(id(K::cloud), "cloud");
    EXPECT_FALSE(usesNetwork(K::local));
    EXPECT_TRUE(usesNetwork(K::cloud));
    EXPECT_EQ(title(K::cloud), "В облаке");
    for (K kind : allCases<K>()) {
        EXPECT_FALSE(title(kind).isEmpty());
        EXPECT_FALSE(summary(kind).isEmpty());
    }
}

// A failure built without an error reports noEngine, so a failed outcome always yields some error.
// Text is kept verbatim, surrounding spaces included, and a cancelled outcome carries no error.
TEST(TranscriptionOutcome, FailureWithoutOwnErrorCountsAsNoEngine) {
    EXPECT_EQ(TranscriptionOutcome::failed(std::nullopt).error(), VoiceError::noEngine);
    EXPECT_EQ(TranscriptionOutcome::failed(VoiceError::modelDamaged).error(),
              VoiceError::modelDamaged);
    EXPECT_EQ(TranscriptionOutcome::text(" hi ").error(), std::nullopt);
    EXPECT_EQ(TranscriptionOutcome::text(" hi ").recognized(), " hi ");
    EXPECT_TRUE(TranscriptionOutcome::cancelled().isCancelled());
    EXPECT_EQ(TranscriptionOutcome::cancelled().error(), std::nullopt);
}

// A copy shares the flag rather than snapshotting it, so a copy taken before cancel() still
// observes the cancel. A freshly made token starts uncancelled.
TEST(TranscriptionCancel, CopiesShareOneFlag) {
    TranscriptionCancel cancel;
    const TranscriptionCancel copy = cancel;
    EXPECT_FALSE(copy.isCancelled());
    cancel.cancel();
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_FALSE(TranscriptionCancel().isCancelled());
}
