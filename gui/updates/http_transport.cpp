#include "gui/updates/http_transport.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "gui/updates/update_error.h"

namespace {

[[noreturn]] void fail(const std::string& name, const std::string& reason) {
    throw updates::UpdateError("Could not download \"" + name + "\": " + reason);
}

}  // namespace

HttpTransport::HttpTransport(std::string base_address, std::chrono::milliseconds stall_limit, QObject* parent)
    : QObject(parent),
      base_address_(std::move(base_address)),
      stall_limit_(stall_limit),
      network_(new QNetworkAccessManager(this)) {}

void HttpTransport::download(const std::string& name, const std::string& target) {
    QFile file(QString::fromStdString(target));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(name, file.errorString().toStdString());
    QNetworkRequest request(QUrl(QString::fromStdString(base_address_ + name)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(stall_limit_.count()));
    aborted_ = false;
    QNetworkReply* reply = network_->get(request);
    current_ = reply;
    bool written = true;
    QEventLoop loop;
    connect(reply, &QIODevice::readyRead, &loop, [&] { written = file.write(reply->readAll()) >= 0 && written; });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    current_ = nullptr;
    written = file.write(reply->readAll()) >= 0 && written;
    written = file.flush() && written;
    file.close();
    reply->deleteLater();

    if (aborted_) throw updates::UpdateStopped();
    if (reply->error() == QNetworkReply::OperationCanceledError)
        fail(name, "no data arrived for " + std::to_string(stall_limit_.count() / 1000) + " seconds");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) fail(name, reply->errorString().toStdString());
    if (status != 200) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(name, "the server answered " + std::to_string(status) + " " + phrase.toStdString());
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != file.size())
        fail(name, "the transfer ended after " + std::to_string(file.size()) + " of " +
                       std::to_string(length.toLongLong()) + " bytes");
    if (reply->error() != QNetworkReply::NoError) fail(name, reply->errorString().toStdString());
    if (!written) fail(name, "cannot write " + target + ": " + file.errorString().toStdString());
}

void HttpTransport::abort() {
    aborted_ = true;
    if (current_) current_->abort();
}
