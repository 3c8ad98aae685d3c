#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quillmere {

// A failure reported by the runtime: its error code and message.
struct OnnxError {
    // The runtime's codes that matter to us; others keep their number.
    static constexpr int invalidArgument = 2;
    static constexpr int noSuchFile = 3;
    static constexpr int noModel = 4;
    static constexpr int invalidGraph = 7;
    // Not the runtime's: the library could not be opened or offers no usable table.
    static constexpr int unavailable = -1;

    int code = 0;
    QString message;
};

class OnnxValue;

// The ONNX runtime's shared library, opened by path and called through its C entry table (the
// version of the table we ask for is fixed). One per process: the library stays loaded, since
// the runtime does not support being unloaded. Thread-safe after opening.
class OnnxRuntime : public std::enable_shared_from_this<OnnxRuntime> {
public:
    static constexpr std::uint32_t apiVersion = 14;
    static inline const QString libraryName = QStringLiteral("libonnxruntime.so.1");

    enum class ElementType : int { float32 = 1, uint8 = 2, int8 = 3, int32 = 6, int64 = 7 };

    // The runtime beside the program (the bundle's private libraries or the build tree), opened
    // once; none when it cannot be opened or does not offer the table.
    static std::shared_ptr<OnnxRuntime> shared();
    // Opens the library at `path`; none with `error` set on failure.
    static std::shared_ptr<OnnxRuntime> open(const QString& path, QString* error = nullptr);

    QString version() const;

    class Session;
    // Loads a model file with `threads` intra-op threads (0: the runtime's choice).
    std::unique_ptr<Session> load(const QString& path, int threads, OnnxError* error);

    // A tensor over `data`, which must outlive the value; none on failure.
    std::unique_ptr<OnnxValue> tensor(void* data, std::size_t bytes,
                                      const std::vector<std::int64_t>& shape, ElementType type,
                                      OnnxError* error);

    ~OnnxRuntime();
    OnnxRuntime(const OnnxRuntime&) = delete;
    OnnxRuntime& operator=(const OnnxRuntime&) = delete;

    struct Table;

private:
    OnnxRuntime() = default;
    // Takes the status: its code and message, then releases it; none for success.
    std::optional<OnnxError> check(void* status) const;

    const Table* table_ = nullptr;
    const char* (*versionString_)() = nullptr;
    void* env_ = nullptr;
    void* cpu_ = nullptr;

    friend class OnnxValue;
};

// A value the runtime made or holds, released with it.
class OnnxValue {
public:
    ~OnnxValue();
    OnnxValue(const OnnxValue&) = delete;
    OnnxValue& operator=(const OnnxValue&) = delete;

    void* raw() const { return value_; }
    // The tensor's shape; empty when it has none.
    std::vector<std::int64_t> shape() const;
    // The tensor's data; null when it has none.
    void* data() const;
    std::size_t elementCount() const;

private:
    OnnxValue(std::shared_ptr<OnnxRuntime> runtime, void* value)
        : runtime_(std::move(runtime)), value_(value) {}

    std::shared_ptr<OnnxRuntime> runtime_;
    void* value_;

    friend class OnnxRuntime;
};

class OnnxRuntime::Session {
public:
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    struct Input {
        const char* name;
        const OnnxValue* value;
    };
    // Runs the model; the outputs in the order of `outputs`, or none with `error` set.
    std::optional<std::vector<std::unique_ptr<OnnxValue>>>
    run(const std::vector<Input>& inputs, const std::vector<const char*>& outputs,
        OnnxError* error);

private:
    Session(std::shared_ptr<OnnxRuntime> runtime, void* session)
        : runtime_(std::move(runtime)), session_(session) {}

    std::shared_ptr<OnnxRuntime> runtime_;
    void* session_;

    friend class OnnxRuntime;
};

} // namespace quillmere
