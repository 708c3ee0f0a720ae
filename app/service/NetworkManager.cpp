/*
 * Sends HTTPRequests over one shared QNetworkAccessManager and turns each outcome into a body or a
 * NetworkError. send builds the platform request through makeURLRequest, which reads the common
 * headers under a mutex. It then awaits the reply, logs it through loggableBody and sorts it by
 * status. sendHoldingGrant wraps send in a background-task grant, and sendInBackground decodes the
 * body only after that grant has ended.
 */
#include "service/NetworkManager.h"

#include "shell/Config.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcNetwork, PELLORA_BUNDLE_ID ".network")

namespace {

constexpr int transferTimeoutMs = 60'000;
const QString redacted = QStringLiteral("<redacted>");

// Lets unique_ptr release a reply with deleteLater, so the reply is scheduled for deletion on
// every co_return path, early ones included.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

// The grant of one exchange, shared with the expiry handler.
struct GrantHolder {
    // Shared by pointer between the coroutine and the expiry handler. Whichever side first
    // exchanges identifier for invalid is the one that ends the grant, so the grant is ended once.
    BackgroundTasks::Identifier identifier = BackgroundTasks::invalid;
    bool expired = false;
};

} // namespace

NetworkManager::NetworkManager(QUrl baseURL, BackgroundTasks* backgroundTasks)
    : m_baseURL(std::move(baseURL))
    , m_backgroundTasks(backgroundTasks) {}

NetworkManager& NetworkManager::shared() {
    static NetworkManager manager(Config::shared().API_BASE_URL);
    return manager;
}

QNetworkAccessManager& NetworkManager::session() {
    // Built once, on first use. Moving it to the application's thread and parenting it to the
    // application ties its lifetime to the application object; without an application instance it
    // is neither moved nor parented.
    static QNetworkAccessManager* const manager = [] {
        auto* created = new QNetworkAccessManager;
        created->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        created->setTransferTimeout(transferTimeoutMs);
        if (QCoreApplication* application = QCoreApplication::instance()) {
            created->moveToThread(application->thread());
            created->setParent(application);
        }
        return created;
    }();
    return *manager;
}

void NetworkManager::setCommonHeaders(const QMap<QString, QString>& fields) {
    std::lock_guard lock(m_headersMutex);
    // QMap::insert with a map replaces entries whose names match exactly. Names that differ only
    // in case sit side by side until makeURLRequest merges them.
    m_commonHeaders.insert(fields);
}

QMap<QString, QString> NetworkManager::commonHeaders() const {
    std::lock_guard lock(m_headersMutex);
    return m_commonHeaders;
}

URLRequest NetworkManager::makeURLRequest(const HTTPRequest& request) const {
    URLRequest built = ::makeURLRequest(request, m_baseURL, commonHeaders());
    // A redirect is an answer of the service, not an instruction to follow.
    built.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                               QNetworkRequest::ManualRedirectPolicy);
    // Keeps the 60 s value when the built request carries no transfer timeout of its own.
    if (built.request.transferTimeout() == 0)
        built.request.setTransferTimeout(transferTimeoutMs);
    return built;
}

BackgroundTasks& NetworkManager::backgroundTasks() const {
    return m_backgroundTasks ? *m_backgroundTasks : BackgroundTasks::shared();
}

QString NetworkManager::loggableBody(const HTTPRequest& request, const QByteArray& body) const {
    // The sign-up reply is the token itself.
    if (request.endpoint.kind() == Endpoint::Kind::GenerateToken)
        return redacted;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    // The stateless decoder reports invalid UTF-8 through hasError, so a binary body such as an
    // image is logged as a fixed message.
    if (decoder.hasError())
        return QStringLiteral("Unable to convert data to string");
    // Any other body that echoes a token in use is masked as well.
    const QString tokenField = QStringLiteral("token");
    // Both lookups use the exact name "token". Every occurrence of a non-empty token in the text
    // is replaced, and empty values are skipped.
    for (const QString& token :
         {commonHeaders().value(tokenField), request.headers.value(tokenField)}) {
        if (!token.isEmpty())
            text.replace(token, redacted);
    }
    return text;
}

QCoro::Task<std::expected<QByteArray, NetworkError>> NetworkManager::send(HTTPRequest request) {
    const QString urlPath = request.endpoint.urlPath();
    qCDebug(lcNetwork, "About to send the request to %s", qUtf8Printable(urlPath));

    const URLRequest built = makeURLRequest(request);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        session().sendCustomRequest(built.request, built.verb, built.body.value_or(QByteArray())));
    // If sendCustomRequest returns no reply, the call reports unknownError without waiting.
    if (!reply)
        co_return std::unexpected(Error::unknownError());
    // Suspends until the reply's finished signal.
    co_await reply.get();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // No HTTP reply at all: refused, unreachable, timed out, or not HTTP.
        if (reply->error() != QNetworkReply::NoError)
            co_return std::unexpected(Error::noResponse(reply->errorString()));
        co_return std::unexpected(Error::noResponse(QStringLiteral("invalid response object")));
    }

    const QByteArray body = reply->readAll();
    const int code = status.toInt();
    // The log names the reply's final URL when it has one, and otherwise the endpoint path read
    // before sending.
    const QString address = reply->url().isEmpty() ? urlPath : reply->url().toString();
    qCDebug(lcNetwork, "%s -> status: %ld, data: %s", qUtf8Printable(address), long(code),
            qUtf8Printable(loggableBody(request, body)));

    // Example: a 302 with an empty body is returned as a success, since redirects are not
    // followed. A 500 whose body is {"text":"Face not found"} becomes badResponse(500) carrying
    // that text, while a 500 with an HTML body carries no data.
    if (code < 400)
        co_return body;
    std::optional<APIErrorResponse> errorBody;
    if (auto decoded = decodeJSON<APIErrorResponse>(body))
        errorBody = std::move(*decoded);
    co_return std::unexpected(Error::badResponse(code, std::move(errorBody)));
}

QCoro::Task<std::expected<QByteArray, NetworkError>>
NetworkManager::sendHoldingGrant(HTTPRequest request) {
    BackgroundTasks& tasks = backgroundTasks();
    // The holder is captured by shared pointer, so the handler can still flag expiry and end the
    // grant even when it runs long after this frame has moved on.
    auto holder = std::make_shared<GrantHolder>();
    const BackgroundTasks::Identifier identifier =
        tasks.begin(QStringLiteral("UploadTask"), [&tasks, holder] {
            holder->expired = true;
            const auto expiring = std::exchange(holder->identifier, BackgroundTasks::invalid);
            if (expiring != BackgroundTasks::invalid)
                tasks.end(expiring);
        });
    if (holder->expired) {
        // Expired before begin even returned: the handler had nothing to end yet.
        tasks.end(identifier);
    } else {
        holder->identifier = identifier;
    }

    auto body = co_await send(std::move(request));

    // The expiry handler may have ended the grant meanwhile; then there is nothing left to end.
    if (const auto held = std::exchange(holder->identifier, BackgroundTasks::invalid);
        held != BackgroundTasks::invalid)
        tasks.end(held);
    co_return body;
}
