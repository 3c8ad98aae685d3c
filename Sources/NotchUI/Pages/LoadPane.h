#pragma once

#include <QString>
#include <QWidget>

namespace quillmere {

class LoadGauge;
class LoadMonitor;
class LoadSparkline;
struct LoadSnapshot;

// The load tab of the tools page: gauges of processor, memory and disk, the download and upload
// rates, a graph of recent processor shares and the time since the last restart. It only reads
// the monitor, which the model runs while this tab is on screen; each part repaints only when
// its own figure changes.
class LoadPane : public QWidget {
    Q_OBJECT

public:
    explicit LoadPane(LoadMonitor& monitor, QWidget* parent = nullptr);

    // Whether bars move with the motion tokens; off while the pane is not on screen.
    void setAnimated(bool animated);

    // A share as a whole percentage, halves away from zero ("38%"); a share that is not a
    // number reads "0%".
    static QString percent(double share);
    // Used bytes, then the share.
    static QString memoryCaption(const LoadSnapshot& snapshot);
    // Used bytes, then the used share rounded up, as `df` shows them; the share alone while
    // nothing is used.
    static QString diskCaption(const LoadSnapshot& snapshot);

    LoadGauge* cpuGauge() const { return cpu_; }
    LoadGauge* memoryGauge() const { return memory_; }
    LoadGauge* diskGauge() const { return disk_; }
    LoadSparkline* sparkline() const { return sparkline_; }
    QString downloadText() const;
    QString uploadText() const;
    QString uptimeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void layoutChildren();
    void showSnapshot();

    LoadMonitor& monitor_;
    bool animated_ = true;
    LoadGauge* cpu_ = nullptr;
    LoadGauge* memory_ = nullptr;
    LoadGauge* disk_ = nullptr;
    QWidget* download_ = nullptr;
    QWidget* upload_ = nullptr;
    LoadSparkline* sparkline_ = nullptr;
    QWidget* uptime_ = nullptr;
};

} // namespace quillmere
