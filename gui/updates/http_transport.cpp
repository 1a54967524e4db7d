/*
 * Fetches one named file from the server into a descriptor the caller gives, inside a local event
 * loop. Every way the transfer can end becomes UpdateError, or UpdateStopped after abort. The
 * reply's signals drive the reading: headers can reject an oversize body at once, each readyRead
 * pulls a chunk, and finished ends the loop. current_ holds the reply only while it is being read,
 * so that abort can cancel it.
 */
#include "gui/updates/http_transport.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "gui/updates/update_error.h"
#include "platform/write_all.h"

namespace {

constexpr qint64 kReadBufferBytes = 256 * 1024;

[[noreturn]] void fail(const std::string& name, const std::string& reason) {
    throw updates::UpdateError("Could not download \"" + name + "\": " + reason);
}

}  // namespace

HttpTransport::HttpTransport(std::string base_address, std::chrono::milliseconds stall_limit, QObject* parent)
    : QObject(parent),
      base_address_(std::move(base_address)),
      stall_limit_(stall_limit),
      network_(new QNetworkAccessManager(this)) {}

void HttpTransport::download(const std::string& name, int file, std::uint64_t limit) {
    QNetworkRequest request(QUrl(QString::fromStdString(base_address_ + name)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Qt cancels a transfer that receives nothing for this long, and it ends as
    // OperationCanceledError.
    request.setTransferTimeout(static_cast<int>(stall_limit_.count()));
    aborted_ = false;
    QNetworkReply* reply = network_->get(request);
    // Qt holds at most this much unread, so a large body waits in the socket, not in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    current_ = reply;
    // Gives 0 until an HTTP status has arrived, and also when none ever does, as when the
    // connection fails.
    const auto status = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Bytes of the body received, and of them written: an error page is read, within the same
    // limit, but never written.
    std::uint64_t received = 0;
    std::uint64_t written = 0;
    bool too_large = false;
    int write_error = 0;
    QEventLoop loop;
    const auto stop_reading = [&] {
        current_ = nullptr;
        reply->abort();
    };
    const auto take = [&] {
        if (too_large || write_error != 0) return;
        const QByteArray chunk = reply->readAll();
        const auto size = static_cast<std::uint64_t>(chunk.size());
        // received never exceeds limit, so the subtraction cannot wrap. With a limit of 100, 90
        // bytes received and a 20-byte chunk, 20 > 10 and the transfer stops.
        if (size > limit - received) {
            too_large = true;
            stop_reading();
            return;
        }
        received += size;
        if (status() != 200) return;
        if (!platform::write_all(file, std::string_view(chunk.constData(), static_cast<std::size_t>(size)))) {
            write_error = errno;
            stop_reading();
            return;
        }
        written += size;
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A 200 response whose Content-Length already exceeds the limit is dropped before any of
        // its body arrives.
        if (status() == 200 && length.isValid() && length.toULongLong() > limit) {
            too_large = true;
            stop_reading();
        }
    });
    connect(reply, &QIODevice::readyRead, &loop, take);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished needs no loop.
    if (!reply->isFinished()) loop.exec();
    current_ = nullptr;
    // Reads whatever arrived between the last readyRead and finished. take does nothing once the
    // transfer was abandoned.
    take();
    reply->deleteLater();

    // Checked first, since a stopped reply also carries OperationCanceledError.
    if (aborted_) throw updates::UpdateStopped();
    // An answer other than 200 is told as such, however its page ended.
    if (const int answered = status(); answered != 0 && answered != 200) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(name, "the server answered " + std::to_string(answered) + " " + phrase.toStdString());
    }
    if (too_large)
        fail(name, "it is larger than the " + std::to_string(limit) + " bytes it may have; the transfer was abandoned");
    if (write_error != 0) fail(name, std::string("cannot write the download: ") + std::strerror(write_error));
    // Oversize bodies, write failures and stops were all told above, so a cancel that reaches this
    // point comes from the transfer timeout.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        fail(name, "no data arrived for " + std::to_string(stall_limit_.count() / 1000) + " seconds");
    // No status means no HTTP answer at all, such as a refused connection, so Qt's own message is
    // told.
    if (reply->error() != QNetworkReply::NoError && status() == 0) fail(name, reply->errorString().toStdString());
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // A 200 response whose body fell short of its Content-Length is refused; for example, 400 of
    // 1000 bytes written.
    if (length.isValid() && length.toULongLong() != written)
        fail(name, "the transfer ended after " + std::to_string(written) + " of " +
                       std::to_string(length.toLongLong()) + " bytes");
    if (reply->error() != QNetworkReply::NoError) fail(name, reply->errorString().toStdString());
}

void HttpTransport::abort() {
    aborted_ = true;
    if (current_) current_->abort();
}
