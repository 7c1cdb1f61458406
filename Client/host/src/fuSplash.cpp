/*
 * Shows a start-up window with a fixed text and a changing status line, and keeps the statuses in
 * a history that can be read later.
 */
#include "fuSplash.hpp"

#include "Pictures.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kv::host {

TfmSplash::TfmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("fmSplash");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(QFont(QStringLiteral("宋体"), 10));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* image = new QLabel(this);
    image->setPixmap(ProductPicture(360, 120));
    image->setAlignment(Qt::AlignCenter);
    auto* fixed = new QLabel(QStringLiteral("系统正在启动，请稍等..."), this);
    fixed->setAlignment(Qt::AlignCenter);
    lbStatus_ = new QLabel(this);
    lbStatus_->setObjectName("lbStatus");
    lbStatus_->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    layout->addWidget(fixed);
    layout->addWidget(lbStatus_);
    resize(420, 220);
    // Follows resize, since rect must have the final size. On a 1920 by 1080 screen at the origin,
    // 959,539 less 209,109 puts the corner at 750,430.
    if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void TfmSplash::SetStatus(const QString& text) {
    lbStatus_->setText(text);
    history_ << text;
    // Paints at once, without waiting for the event loop, which may not run while start-up work is
    // going on.
    lbStatus_->repaint();
}

} // namespace kv::host
