/*
 * Declares components that keep plain state and act on it only when asked: the timer on each
 * change of its properties, the dialogs in Execute. The file dialogs share one request object,
 * which the setters fill in before Execute and which holds the chosen name afterwards. Image list
 * entries are addressed by position, so deleting one renumbers those behind it.
 */
#pragma once
// Non-visual components: timer, image list, common dialog components and the
// application events component.
#include "platform/rtl/Classes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Graphics.h"

#include <QPixmap>
#include <memory>
#include <vector>

class QTimer;

class TTimer : public TComponent {
    KG_DECLARE_CLASS(TTimer, TComponent)
    explicit TTimer(TComponent* owner = nullptr);
    ~TTimer() override;
    int Interval() const { return m_interval; }
    void SetInterval(int ms);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    // May be left empty: the timer then runs without effect.
    TNotifyEvent OnTimer;
    void Loaded() override;
    // Runs OnTimer now (tests drive timers this way).
    void Fire();

private:
    // The one place that starts or stops m_timer; setters go through it so that interval, enabled
    // state and loading are weighed together.
    void apply();
    std::unique_ptr<QTimer> m_timer;
    // Milliseconds. With these defaults a new timer runs as soon as it is built, unless it is
    // being loaded.
    int m_interval = 1000;
    bool m_enabled = true;
};

class TImageList : public TComponent {
    KG_DECLARE_CLASS(TImageList, TComponent)
    explicit TImageList(TComponent* owner = nullptr) : TComponent(owner) {}
    int Width() const { return m_width; }
    // Affects only pictures added later; those already in the list are neither scaled nor cut
    // again.
    void SetWidth(int w) { m_width = w; }
    int Height() const { return m_height; }
    void SetHeight(int h) { m_height = h; }
    int Count() const { return int(m_images.size()); }
    // Returns the index of the image added, or of the first piece when a strip was cut into
    // several.
    int Add(const TBitmap& image);
    int AddResource(const QString& name);
    void Clear() { m_images.clear(); }
    void Delete(int index);
    // Gives a null pixmap for an index out of range, so callers may pass -1 for no image.
    QPixmap Pixmap(int index) const;
    void GetBitmap(int index, TBitmap& out) const { out.SetPixmap(Pixmap(index)); }

private:
    int m_width = 16, m_height = 16;
    std::vector<QPixmap> m_images;
};

class TCommonDialog : public TComponent {
    KG_DECLARE_CLASS(TCommonDialog, TComponent)
    explicit TCommonDialog(TComponent* owner = nullptr) : TComponent(owner) {}
    // True when the user accepted; a file name is replaced only in that case.
    virtual bool Execute() = 0;
};

class TColorDialog : public TCommonDialog {
    KG_DECLARE_CLASS(TColorDialog, TCommonDialog)
    explicit TColorDialog(TComponent* owner = nullptr) : TCommonDialog(owner) {}
    TColor Color() const { return m_color; }
    void SetColor(TColor c) { m_color = c; }
    bool Execute() override;

private:
    TColor m_color = clBlack;
};

class TOpenDialog : public TCommonDialog {
    KG_DECLARE_CLASS(TOpenDialog, TCommonDialog)
    explicit TOpenDialog(TComponent* owner = nullptr) : TCommonDialog(owner) {}
    QString FileName() const { return m_req.FileName; }
    void SetFileName(const QString& f) { m_req.FileName = f; }
    QString Filter() const { return m_req.Filter; }
    void SetFilter(const QString& f) { m_req.Filter = f; }
    int FilterIndex() const { return m_req.FilterIndex; }
    void SetFilterIndex(int i) { m_req.FilterIndex = i; }
    QString InitialDir() const { return m_req.InitialDir; }
    void SetInitialDir(const QString& d) { m_req.InitialDir = d; }
    QString DefaultExt() const { return m_req.DefaultExt; }
    void SetDefaultExt(const QString& e) { m_req.DefaultExt = e; }
    QString Title() const { return m_req.Title; }
    void SetTitle(const QString& t) { m_req.Title = t; }
    void SetOverwritePrompt(bool v) { m_req.OverwritePrompt = v; }
    bool Execute() override;

protected:
    // Protected so that TSaveDialog can run its own dialog on the same settings.
    TFileDialogRequest m_req;
};

class TSaveDialog : public TOpenDialog {
    KG_DECLARE_CLASS(TSaveDialog, TOpenDialog)
    explicit TSaveDialog(TComponent* owner = nullptr) : TOpenDialog(owner) {}
    bool Execute() override;
};

// Forwards the application's modal, hint and exception events to its own
// handlers; any number of them can exist at once.
class TApplicationEvents : public TComponent {
    // An instance enters the shared list in its constructor and leaves it in its destructor.
    // Instances() gives that list itself, not a copy, so creating or destroying one while looping
    // over it invalidates the loop.
    KG_DECLARE_CLASS(TApplicationEvents, TComponent)
    explicit TApplicationEvents(TComponent* owner = nullptr);
    ~TApplicationEvents() override;
    TNotifyEvent OnModalBegin;
    TNotifyEvent OnModalEnd;
    TNotifyEvent OnHint;
    // Every live instance (the application object calls them).
    static const std::vector<TApplicationEvents*>& Instances();
};
