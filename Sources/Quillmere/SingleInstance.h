#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QSocketNotifier;

namespace quillmere {

// One running instance per user. The first start listens on a socket in a folder only this user
// can enter; a later start knocks there, which asks the first to show its panel (or its settings
// window), and then exits. A plain AF_UNIX socket watched by QSocketNotifier, so that the program
// starts without Qt Network.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What a later start asks of the first.
    enum class Request { showPanel, showSettings };

    // The line a knocking start sends for each request.
    static constexpr char knock[] = "quillmere show-panel\n";
    static constexpr char settingsKnock[] = "quillmere show-settings\n";
    // How long a peer may take to send its line before it is dropped.
    static constexpr int peerTimeoutMs = 2000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this process is the first; it now listens and emits showRequested() or
    // settingsRequested() on every knock (also when no private folder or socket could be had:
    // the app then runs without the guard). False: another instance runs and has been given
    // `request`; the caller exits. Two starts at once are serialised by a lock on a file in the
    // same folder.
    bool claim(Request request = Request::showPanel);

    // Stops listening and removes the socket, so that a new instance started after this one
    // (a relaunch) becomes the first.
    void release();

    bool isListening() const;

    // $XDG_RUNTIME_DIR/quillmere when the runtime folder is ours and 0700, else the private
    // temporary folder; created 0700. Empty when neither can be made safe.
    static std::optional<QString> folder();

signals:
    void showRequested();
    void settingsRequested();

private:
    class Peer;
    enum class Knock { answered, nobody, unreachable };
    Knock knockAt(const QString& socketPath, Request request);
    bool listenAt(const QString& socketPath);
    void accept();

    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QString socketPath_;
};

} // namespace quillmere
