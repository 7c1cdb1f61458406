/*
 * Lays out the about box entirely in its constructor: product picture, client caption with the
 * application version, a line about the product, and a default button that closes the dialog as
 * accepted.
 */
#include "fuAbout.hpp"

#include "Pictures.hpp"

#include "kv/shared/AppVersion.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::host {

TfmAbout::TfmAbout(const QString& clientCaption, QWidget* parent) : QDialog(parent) {
    setObjectName("fmAbout");
    setWindowTitle(QStringLiteral("关于"));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(ProductPicture(360, 110));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    lbVersion = new QLabel(QStringLiteral("%1 版本号：%2").arg(clientCaption, QString::fromStdString(kv::TkvSysUtils::GetApplicationVersion())), this);
    lbVersion->setObjectName("lbVersion");
    lbVersion->setAlignment(Qt::AlignCenter);
    layout->addWidget(lbVersion);
    auto* second = new QLabel(QStringLiteral("面向小型商店与商贸企业的进销存、财务与零售管理软件"), this);
    second->setAlignment(Qt::AlignCenter);
    layout->addWidget(second);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName("btnClose");
    close->setDefault(true);
    row->addWidget(close);
    row->addStretch();
    layout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Set last, because sizeHint depends on the widgets already in the layout. expandedTo takes
    // the larger value in each dimension: a hint of 384 by 260 gives a box of 400 by 260.
    setFixedSize(sizeHint().expandedTo(QSize(400, 240)));
}

} // namespace kv::host
