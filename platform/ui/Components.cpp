/*
 * Implements the timer, the image list, the dialogs and the list of live application events
 * objects. Timer setters store their value and leave it to apply to stop or restart the QTimer,
 * whose timeout ends in Fire. Dialogs hand their stored request to Interaction() and keep the
 * result only when it reports success.
 */
#include "platform/ui/Components.h"

#include "platform/ui/Dispatch.h"

#include <QTimer>
#include <algorithm>

TTimer::TTimer(TComponent* owner) : TComponent(owner), m_timer(std::make_unique<QTimer>()) {
    kg::ui::ConnectHandler(m_timer.get(), &QTimer::timeout, m_timer.get(), this, [this] { Fire(); });
    apply();
}
TTimer::~TTimer() { m_timer->stop(); }
void TTimer::SetInterval(int ms) {
    m_interval = ms;
    apply();
}
void TTimer::SetEnabled(bool v) {
    m_enabled = v;
    apply();
}
void TTimer::Loaded() {
    TComponent::Loaded();
    apply();
}
// Stopping first makes any change of interval or state begin a full new period. An interval of 0
// or less keeps the timer stopped, and so does loading; Loaded calls this again for that reason.
void TTimer::apply() {
    m_timer->stop();
    if (m_enabled && m_interval > 0 && !Loading()) {
        m_timer->setInterval(m_interval);
        m_timer->start();
    }
}
void TTimer::Fire() {
    if (OnTimer) OnTimer(this);
}

int TImageList::Add(const TBitmap& image) {
    QPixmap pm = image.Pixmap();
    // A null pixmap skips the fitting and is still stored, so it takes up an index like any other.
    if (!pm.isNull() && (pm.width() != m_width || pm.height() != m_height)) {
        // A strip of several pictures is cut into pieces of the list's size.
        if (pm.height() == m_height && pm.width() % m_width == 0 && pm.width() > m_width) {
            // With a 16x16 list, a 48x16 picture adds three images and returns the index of the
            // first; a 40x16 one does not divide evenly and is squeezed to 16x16 instead.
            int first = Count();
            for (int x = 0; x < pm.width(); x += m_width) m_images.push_back(pm.copy(x, 0, m_width, m_height));
            return first;
        }
        pm = pm.scaled(m_width, m_height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_images.push_back(pm);
    return Count() - 1;
}
int TImageList::AddResource(const QString& name) {
    TBitmap b(BitmapResource(name, m_height));
    return Add(b);
}
// Images after the deleted one move down by one index; an index out of range is ignored.
void TImageList::Delete(int index) {
    if (index >= 0 && index < Count()) m_images.erase(m_images.begin() + index);
}
QPixmap TImageList::Pixmap(int index) const {
    return index >= 0 && index < Count() ? m_images[size_t(index)] : QPixmap();
}

bool TColorDialog::Execute() { return Interaction().SelectColor(m_color); }

bool TOpenDialog::Execute() {
    // The name goes to a local first, so a cancelled dialog leaves the earlier FileName in place.
    QString f;
    if (!Interaction().OpenFile(m_req, f)) return false;
    m_req.FileName = f;
    return true;
}

bool TSaveDialog::Execute() {
    QString f;
    if (!Interaction().SaveFile(m_req, f)) return false;
    m_req.FileName = f;
    return true;
}

namespace {
// Built on first use, so an instance created during static initialisation finds the list ready.
std::vector<TApplicationEvents*>& appEvents() {
    static std::vector<TApplicationEvents*> v;
    return v;
}
} // namespace

TApplicationEvents::TApplicationEvents(TComponent* owner) : TComponent(owner) { appEvents().push_back(this); }
TApplicationEvents::~TApplicationEvents() {
    auto& v = appEvents();
    // The list must not keep a pointer to a destroyed instance, since callers of Instances() use
    // what it holds.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
const std::vector<TApplicationEvents*>& TApplicationEvents::Instances() { return appEvents(); }
