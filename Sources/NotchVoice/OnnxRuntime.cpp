/*
 * Opens the ONNX Runtime C library by path and calls it through the entry table that OrtGetApiBase
 * hands out for apiVersion. OnnxRuntime owns the environment and the CPU memory info. Sessions and
 * tensor values each hold a shared pointer back to it, so they are released before the runtime
 * that made them. Every call that can fail returns a status, which check turns into an OnnxError
 * and then releases. A caller opens the runtime, loads sessions, makes input tensors over its own
 * buffers, runs a session, and reads the shape and data of its outputs.
 */
#include "NotchVoice/OnnxRuntime.h"

#include "NotchCore/Support/BundleResources.h"
#include "NotchCore/Support/Log.h"

#include <QFile>

#include <dlfcn.h>

#include <mutex>

namespace quillmere {

namespace {

// The entry point's answer: the table for a version, and the library's version text.
struct ApiBase {
    // Returns the entry table for the requested API version, or null when the library does not
    // offer that version.
    const void* (*getApi)(std::uint32_t version);
    const char* (*version)();
};

using Status = void*;

} // namespace

// The entries of the runtime's C entry table we call, by their index in the table. Every call that
// can fail returns a status: null on success, else an object to read and release.
struct OnnxRuntime::Table {
    void* const* entries;

    // Reads the entry at index and casts it to the signature that the calling wrapper declares;
    // each wrapper below fixes one index and one signature.
    template <typename Function> Function at(int index) const {
        return reinterpret_cast<Function>(entries[index]);
    }

    int errorCode(Status s) const { return at<int (*)(Status)>(1)(s); }
    const char* errorMessage(Status s) const { return at<const char* (*)(Status)>(2)(s); }
    Status createEnv(int level, const char* id, void** out) const {
        return at<Status (*)(int, const char*, void**)>(3)(level, id, out);
    }
    Status createSession(void* env, const char* path, void* options, void** out) const {
        return at<Status (*)(void*, const char*, void*, void**)>(7)(env, path, options, out);
    }
    Status run(void* session, void* runOptions, const char* const* inputNames, void* const* inputs,
               std::size_t inputCount, const char* const* outputNames, std::size_t outputCount,
               void** outputs) const {
        return at<Status (*)(void*, void*, const char* const*, void* const*, std::size_t,
                             const char* const*, std::size_t, void**)>(9)(
            session, runOptions, inputNames, inputs, inputCount, outputNames, outputCount, outputs);
    }
    Status createSessionOptions(void** out) const { return at<Status (*)(void**)>(10)(out); }
    Status disableMemoryPattern(void* options) const { return at<Status (*)(void*)>(17)(options); }
    Status disableCpuArena(void* options) const { return at<Status (*)(void*)>(19)(options); }
    Status setOptimization(void* options, int level) const {
        return at<Status (*)(void*, int)>(23)(options, level);
    }
    Status setIntraOpThreads(void* options, int threads) const {
        return at<Status (*)(void*, int)>(24)(options, threads);
    }
    Status createTensor(void* memory, void* data, std::size_t bytes, const std::int64_t* shape,
                        std::size_t rank, int type, void** out) const {
        return at<Status (*)(void*, void*, std::size_t, const std::int64_t*, std::size_t, int,
                             void**)>(49)(memory, data, bytes, shape, rank, type, out);
    }
    Status tensorData(void* value, void** out) const {
        return at<Status (*)(void*, void**)>(51)(value, out);
    }
    Status dimensionsCount(void* info, std::size_t* out) const {
        return at<Status (*)(void*, std::size_t*)>(61)(info, out);
    }
    Status dimensions(void* info, std::int64_t* out, std::size_t count) const {
        return at<Status (*)(void*, std::int64_t*, std::size_t)>(62)(info, out, count);
    }
    Status typeAndShape(void* value, void** out) const {
        return at<Status (*)(void*, void**)>(65)(value, out);
    }
    Status cpuMemoryInfo(int allocator, int memory, void** out) const {
        return at<Status (*)(int, int, void**)>(69)(allocator, memory, out);
    }
    void releaseEnv(void* p) const { at<void (*)(void*)>(92)(p); }
    void releaseStatus(void* p) const { at<void (*)(void*)>(93)(p); }
    void releaseMemoryInfo(void* p) const { at<void (*)(void*)>(94)(p); }
    void releaseSession(void* p) const { at<void (*)(void*)>(95)(p); }
    void releaseValue(void* p) const { at<void (*)(void*)>(96)(p); }
    void releaseTypeAndShape(void* p) const { at<void (*)(void*)>(99)(p); }
    void releaseSessionOptions(void* p) const { at<void (*)(void*)>(100)(p); }
};

namespace {

constexpr int logErrorsOnly = 3;
constexpr int optimiseAll = 99;
constexpr int arenaAllocator = 1;
constexpr int defaultMemory = 0;

} // namespace

// The runtime is opened at most once per process. The first call finds and opens the bundled
// library, and every later call returns the same pointer without trying again, null included.
std::shared_ptr<OnnxRuntime> OnnxRuntime::shared() {
    static std::once_flag once;
    static std::shared_ptr<OnnxRuntime> runtime;
    std::call_once(once, [] {
        const std::optional<QString> path = BundleResources::library(libraryName);
        if (!path) {
            qCWarning(Log::voice()) << "Среда выполнения модели не найдена:" << libraryName;
            return;
        }
        QString error;
        runtime = open(*path, &error);
        if (!runtime) {
            qCWarning(Log::voice()).noquote() << "Среда выполнения модели не открылась:" << error;
        }
    });
    return runtime;
}

std::shared_ptr<OnnxRuntime> OnnxRuntime::open(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) -> std::shared_ptr<OnnxRuntime> {
        if (error) {
            *error = why;
        }
        return nullptr;
    };
    // Only a full path: never a search of the library path or the working folder.
    if (!path.startsWith(QLatin1Char('/'))) {
        return fail(QStringLiteral("not an absolute path: ") + path);
    }
    // The handle is kept for the life of the process.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return fail(QString::fromLocal8Bit(dlerror()));
    }
    using Entry = const ApiBase* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "OrtGetApiBase"));
    if (!entry) {
        return fail(QStringLiteral("no entry point"));
    }
    const ApiBase* base = entry();
    if (!base || !base->getApi) {
        return fail(QStringLiteral("no entry table"));
    }
    // A null table means the library does not serve apiVersion, and no entry is called.
    const auto* entries = static_cast<void* const*>(base->getApi(apiVersion));
    if (!entries) {
        return fail(QStringLiteral("API version %1 not offered").arg(apiVersion));
    }
    // A shared pointer owns the runtime from the start, as load and tensor need for
    // shared_from_this. A failure below simply drops it, and its destructor releases whatever was
    // made.
    std::shared_ptr<OnnxRuntime> runtime(new OnnxRuntime);
    runtime->table_ = new Table{entries};
    const Table& table = *runtime->table_;
    runtime->versionString_ = base->version;
    // The environment and the CPU memory info are made once here and reused by every session and
    // tensor.
    if (auto failure =
            runtime->check(table.createEnv(logErrorsOnly, "quillmere", &runtime->env_))) {
        return fail(failure->message);
    }
    if (auto failure =
            runtime->check(table.cpuMemoryInfo(arenaAllocator, defaultMemory, &runtime->cpu_))) {
        return fail(failure->message);
    }
    return runtime;
}

// Releases only what open managed to create, then the table wrapper; the library handle stays
// open.
OnnxRuntime::~OnnxRuntime() {
    if (cpu_) {
        table_->releaseMemoryInfo(cpu_);
    }
    if (env_) {
        table_->releaseEnv(env_);
    }
    delete table_;
}

QString OnnxRuntime::version() const {
    // Empty when the library gave no version function.
    return versionString_ ? QString::fromUtf8(versionString_()) : QString();
}

// A null status means success. The message is copied into a QString before the status is released,
// since the text belongs to the status.
std::optional<OnnxError> OnnxRuntime::check(void* status) const {
    if (!status) {
        return std::nullopt;
    }
    OnnxError error{table_->errorCode(status), QString::fromUtf8(table_->errorMessage(status))};
    table_->releaseStatus(status);
    return error;
}

std::unique_ptr<OnnxRuntime::Session> OnnxRuntime::load(const QString& path, int threads,
                                                        OnnxError* error) {
    // Each option step runs only while the earlier ones succeeded; the first failure is kept and
    // the rest are skipped.
    void* options = nullptr;
    std::optional<OnnxError> failure = check(table_->createSessionOptions(&options));
    if (!failure) {
        failure = check(table_->setOptimization(options, optimiseAll));
    }
    // A thread count of 0 or less leaves the library's default intra-op thread count.
    if (!failure && threads > 0) {
        failure = check(table_->setIntraOpThreads(options, threads));
    }
    // Tensors come from the C library's heap and go back to it as soon as a run is done with
    // them, rather than into a pool kept at its peak size for the session's life, or a block
    // planned per input shape.
    if (!failure) {
        failure = check(table_->disableCpuArena(options));
    }
    if (!failure) {
        failure = check(table_->disableMemoryPattern(options));
    }
    void* session = nullptr;
    if (!failure) {
        failure = check(
            table_->createSession(env_, QFile::encodeName(path).constData(), options, &session));
    }
    // The options are released once creation has been tried, whether it succeeded or not.
    if (options) {
        table_->releaseSessionOptions(options);
    }
    if (failure) {
        if (error) {
            *error = *failure;
        }
        return nullptr;
    }
    // Sessions keep the runtime alive; the runtime itself is shared.
    return std::unique_ptr<Session>(new Session(shared_from_this(), session));
}

// The value is made over the caller's buffer with the shared CPU memory info. The caller keeps
// data alive while the value is used, and later runs see what is written into it.
std::unique_ptr<OnnxValue> OnnxRuntime::tensor(void* data, std::size_t bytes,
                                               const std::vector<std::int64_t>& shape,
                                               ElementType type, OnnxError* error) {
    void* value = nullptr;
    if (auto failure = check(table_->createTensor(cpu_, data, bytes, shape.data(), shape.size(),
                                                  static_cast<int>(type), &value))) {
        if (error) {
            *error = *failure;
        }
        return nullptr;
    }
    return std::unique_ptr<OnnxValue>(new OnnxValue(shared_from_this(), value));
}

// ---- Values

OnnxValue::~OnnxValue() {
    // Each value releases its handle through the runtime it holds, so the runtime is still alive
    // when this runs.
    if (value_) {
        runtime_->table_->releaseValue(value_);
    }
}

// Any failing step gives an empty shape, and the type-and-shape info is released on every path
// once it was obtained.
std::vector<std::int64_t> OnnxValue::shape() const {
    const OnnxRuntime::Table& table = *runtime_->table_;
    void* info = nullptr;
    if (runtime_->check(table.typeAndShape(value_, &info))) {
        return {};
    }
    std::size_t rank = 0;
    std::vector<std::int64_t> out;
    if (!runtime_->check(table.dimensionsCount(info, &rank))) {
        out.resize(rank);
        if (runtime_->check(table.dimensions(info, out.data(), rank))) {
            out.clear();
        }
    }
    table.releaseTypeAndShape(info);
    return out;
}

void* OnnxValue::data() const {
    void* out = nullptr;
    // A failure gives null, which callers test before reading.
    if (runtime_->check(runtime_->table_->tensorData(value_, &out))) {
        return nullptr;
    }
    return out;
}

// The product of the dimensions, or 0 when the shape is unknown or has a negative dimension. For
// {2, 1, 640} it is 1280, the size recognize compares with its state vectors.
std::size_t OnnxValue::elementCount() const {
    const std::vector<std::int64_t> dims = shape();
    if (dims.empty()) {
        return 0;
    }
    std::size_t count = 1;
    for (std::int64_t dim : dims) {
        if (dim < 0) {
            return 0;
        }
        count *= static_cast<std::size_t>(dim);
    }
    return count;
}

// ---- Sessions

OnnxRuntime::Session::~Session() {
    if (session_) {
        runtime_->table_->releaseSession(session_);
    }
}

std::optional<std::vector<std::unique_ptr<OnnxValue>>>
OnnxRuntime::Session::run(const std::vector<Input>& inputs, const std::vector<const char*>& outputs,
                          OnnxError* error) {
    // Names and raw handles go into two parallel arrays, in the order of the inputs.
    std::vector<const char*> names;
    std::vector<void*> values;
    for (const Input& input : inputs) {
        names.push_back(input.name);
        values.push_back(input.value->raw());
    }
    // The outputs start null, so on failure only those the library filled are released.
    std::vector<void*> results(outputs.size(), nullptr);
    if (auto failure = runtime_->check(
            runtime_->table_->run(session_, nullptr, names.data(), values.data(), values.size(),
                                  outputs.data(), outputs.size(), results.data()))) {
        for (void* made : results) {
            if (made) {
                runtime_->table_->releaseValue(made);
            }
        }
        if (error) {
            *error = *failure;
        }
        return std::nullopt;
    }
    std::vector<std::unique_ptr<OnnxValue>> out;
    // On success each output, in the order asked for, is wrapped so it owns its handle and keeps
    // the runtime alive.
    for (void* made : results) {
        out.push_back(std::unique_ptr<OnnxValue>(new OnnxValue(runtime_, made)));
    }
    return out;
}

} // namespace quillmere
