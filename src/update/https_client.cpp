#include "update/https_client.hpp"

#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "update/openssl_provider.h"
#include "velorn/clock.hpp"
#include "velorn/system_error.hpp"

namespace velorn {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// The longest host name DNS can carry; a longer one is no host.
constexpr std::size_t max_host_length = 253;
// How much of a reason phrase, which the server words freely, an error text
// carries.
constexpr std::size_t max_reason_length = 64;
constexpr std::size_t piece_size = 64 * 1024;
// A reply's status line and header fields together; fronts that add a long
// policy or cookies go well past Beast's 8 KiB.
constexpr std::uint32_t header_limit = 64 * 1024;
// Interim (1xx) replies skipped before the final one; a server that sends
// more is not going to answer.
constexpr int max_interim_replies = 8;
// How long a connection attempt has to itself before the next address is
// tried as well.
constexpr std::chrono::milliseconds attempt_delay(250);

struct Target {
    std::string host;         // without the brackets of an IPv6 literal
    std::string port;         // digits
    std::string authority;    // as written in the URL, for the Host header
    std::string path;         // path and query, never empty
    bool is_address = false;  // an IP literal: no SNI, and its address is what is verified
};

Failure malformed_url() {
    return fail("Malformed URL");
}

Result<std::string> port_of(std::string_view digits) {
    if (digits.empty()) return std::string("443");
    if (digits.size() > 5) return malformed_url();
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return malformed_url();
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return malformed_url();
    return std::to_string(value);
}

// Only what the update URLs need: https, a host, an optional port and a
// path. Anything that could change the request line or add to the headers
// (spaces, control bytes, user information) is refused.
Result<Target> target_of(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) return fail("Only https URLs are fetched");
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return malformed_url();
    }
    url.remove_prefix(scheme.size());
    url = url.substr(0, url.find('#'));
    const std::size_t end = url.find_first_of("/?");
    Target target;
    target.authority = std::string(url.substr(0, end));
    target.path = end == std::string_view::npos ? "/" : std::string(url.substr(end));
    if (target.path.front() == '?') target.path.insert(0, "/");

    std::string_view authority = target.authority;
    if (authority.find('@') != std::string_view::npos) return malformed_url();
    std::string_view host, port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return malformed_url();
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) return malformed_url();
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return malformed_url();
        }
    }
    if (host.empty() || host.size() > max_host_length) return malformed_url();
    auto digits = port_of(port);
    if (!digits) return fail(digits.error());
    target.host = std::string(host);
    target.port = std::move(*digits);
    boost::system::error_code not_address;
    asio::ip::make_address(target.host, not_address);
    target.is_address = !not_address;
    if (authority.starts_with('[') && !target.is_address) return malformed_url();
    return target;
}

std::string deadline_text() {
    return beast::error_code(beast::error::timeout).message();
}

// getaddrinfo can be neither cancelled nor given a time limit, so it runs on
// a thread of its own that the request leaves behind at its deadline; the
// thread then finishes alone, and the record they share frees its answer.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int code = 0;
    int system_code = 0;
    addrinfo* answer = nullptr;

    ~Lookup() {
        if (answer != nullptr) ::freeaddrinfo(answer);
    }
};

Result<std::vector<tcp::endpoint>> resolved(const Target& target, Clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = target.host, port = target.port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* answer = nullptr;
        const int code = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &answer);
        const int system_code = errno;
        const std::lock_guard lock(lookup->mutex);
        lookup->code = code;
        lookup->system_code = system_code;
        lookup->answer = answer;
        lookup->done = true;
        lookup->finished.notify_one();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; }))
        return fail(deadline_text());
    if (lookup->code == EAI_SYSTEM) return fail(system_error_text(lookup->system_code));
    if (lookup->code != 0) return fail(target.host + ": " + ::gai_strerror(lookup->code));
    std::vector<tcp::endpoint> endpoints;
    for (const addrinfo* entry = lookup->answer; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
        tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoints.push_back(endpoint);
    }
    if (endpoints.empty()) return fail(target.host + ": " + ::gai_strerror(EAI_NONAME));
    return endpoints;
}

// The addresses with their families taken in turn, IPv6 first, so that a
// family that is broken on this network delays the connection by one
// attempt's head start rather than by all of its addresses.
std::vector<tcp::endpoint> interleaved(const std::vector<tcp::endpoint>& endpoints) {
    std::vector<tcp::endpoint> v6, v4, order;
    for (const tcp::endpoint& endpoint : endpoints)
        (endpoint.address().is_v6() ? v6 : v4).push_back(endpoint);
    for (std::size_t i = 0; i < std::max(v6.size(), v4.size()); ++i) {
        if (i < v6.size()) order.push_back(v6[i]);
        if (i < v4.size()) order.push_back(v4[i]);
    }
    return order;
}

// Happy Eyeballs: one connection attempt after another, each started
// attempt_delay after the previous one or at once when that one fails,
// while the earlier ones keep going. The first to connect wins and the others
// are closed; an address that never answers a SYN costs attempt_delay, not
// the deadline, which still bounds the whole race.
class ConnectionRace {
  public:
    ConnectionRace(asio::io_context& io, std::vector<tcp::endpoint> order,
                   Clock::time_point deadline)
        : io_(io), order_(std::move(order)), pacing_(io), overall_(io, deadline) {
        // The sockets stay where they are while they connect.
        attempts_.reserve(order_.size());
    }

    Result<tcp::socket> run() {
        overall_.async_wait([this](const beast::error_code& error) {
            if (error || decided_) return;
            timed_out_ = true;
            decide();
        });
        start_next();
        io_.restart();
        io_.run();
        if (winner_) return std::move(*winner_);
        if (timed_out_) return fail(deadline_text());
        // As a sequential connect reports it: the last address's failure.
        return fail(last_error_.message());
    }

  private:
    void start_next() {
        if (decided_ || attempts_.size() == order_.size()) return;
        tcp::socket& socket = attempts_.emplace_back(io_);
        const std::size_t started = attempts_.size();
        socket.async_connect(order_[started - 1], [this, &socket](const beast::error_code& error) {
            if (decided_) return;
            if (!error) {
                winner_.emplace(std::move(socket));
                decide();
                return;
            }
            last_error_ = error;
            beast::error_code ignored;
            socket.close(ignored);
            if (++failed_ == order_.size())
                decide();
            else
                start_next();
        });
        pacing_.expires_after(attempt_delay);
        // A wait that had already expired when a failure started the next
        // attempt must not start one more.
        pacing_.async_wait([this, started](const beast::error_code& error) {
            if (!error && attempts_.size() == started) start_next();
        });
    }

    void decide() {
        decided_ = true;
        pacing_.cancel();
        overall_.cancel();
        beast::error_code ignored;
        for (tcp::socket& socket : attempts_) socket.close(ignored);
    }

    asio::io_context& io_;
    std::vector<tcp::endpoint> order_;
    std::vector<tcp::socket> attempts_;
    asio::steady_timer pacing_;
    asio::steady_timer overall_;
    std::optional<tcp::socket> winner_;
    beast::error_code last_error_;
    std::size_t failed_ = 0;
    bool decided_ = false;
    bool timed_out_ = false;
};

// Only the given roots, TLS 1.2 at least and a verified peer. OpenSSL looks
// in no default file or folder unless asked to, and it is not asked.
Result<void> configure(ssl::context& context, std::string_view trusted_ca_pem) {
    if (::SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1)
        return fail("Cannot require TLS 1.2");
    context.set_verify_mode(ssl::verify_peer);
    // Said outright, so that a server that speaks only HTTP/2 refuses in the
    // handshake with an alert that names why, instead of closing on the
    // request.
    static constexpr unsigned char alpn[] = "\x08http/1.1";
    if (::SSL_CTX_set_alpn_protos(context.native_handle(), alpn, sizeof alpn - 1) != 0)
        return fail("Cannot offer ALPN");
    boost::system::error_code error;
    context.add_certificate_authority(asio::buffer(trusted_ca_pem.data(), trusted_ca_pem.size()),
                                      error);
    if (error) return fail("Cannot load the trusted certificates: " + error.message());
    return {};
}

// SNI and the name the certificate must carry; an address literal is
// checked against the certificate's IP entries and sends no SNI.
Result<void> expect_peer(SSL* ssl, const Target& target) {
    if (target.is_address) {
        if (::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(ssl), target.host.c_str()) != 1)
            return malformed_url();
        return {};
    }
    ::SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (::SSL_set1_host(ssl, target.host.c_str()) != 1 ||
        ::SSL_set_tlsext_host_name(ssl, target.host.c_str()) != 1)
        return malformed_url();
    return {};
}

// The error's own text: OpenSSL's reason without the name of its library
// (always "SSL routines" here), and for a refused certificate why it was
// refused.
std::string description(const beast::error_code& error, SSL* ssl) {
    if (error.category() != asio::error::get_ssl_category()) return error.message();
    const auto code = static_cast<unsigned long>(error.value());
    const long verified = ::SSL_get_verify_result(ssl);
    if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED && verified != X509_V_OK)
        return std::string("certificate verify failed: ") +
               ::X509_verify_cert_error_string(verified);
    const char* reason = ::ERR_reason_error_string(code);
    return reason != nullptr ? reason : error.message();
}

// The server's free text as an error may carry it: only its printable
// ASCII, and not much of it.
std::string printable(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (kept.size() == max_reason_length) break;
        if (c >= 0x20 && c < 0x7f) kept += c;
    }
    while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    return kept;
}

// "HTTP 404 Not Found", with the reason phrase as printable() keeps it.
std::string refusal(unsigned status, std::string_view reason) {
    std::string text = "HTTP " + std::to_string(status);
    const std::string kept = printable(reason);
    if (!kept.empty()) text += " " + kept;
    // The URLs are fixed by the build or signed, and checked for their
    // origin before they get here; a redirect would lead past that check.
    if (status >= 300 && status < 400) text += " (redirects are not followed)";
    return text;
}

// The first content coding other than identity, if the reply names one.
// The request asks for no encoding, so none other can be right, and the
// body would reach the manifest's parser or the release's checks unreadable.
std::optional<std::string> unasked_coding(const http::fields& fields) {
    const auto [first, last] = fields.equal_range(http::field::content_encoding);
    for (auto field = first; field != last; ++field) {
        beast::string_view list = field->value();
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            beast::string_view coding = list.substr(0, comma);
            list =
                comma == beast::string_view::npos ? beast::string_view() : list.substr(comma + 1);
            const std::size_t start = coding.find_first_not_of(" \t");
            if (start == beast::string_view::npos) continue;
            coding = coding.substr(start, coding.find_last_not_of(" \t") - start + 1);
            if (!beast::iequals(coding, "identity"))
                return printable(std::string_view(coding.data(), coding.size()));
        }
    }
    return std::nullopt;
}

// One asynchronous step run to its end on the request's own io_context.
// Every step reads or writes through the stream, whose expiry is the
// request's deadline, so none outlasts it.
template <typename Start>
beast::error_code step(asio::io_context& io, Start start) {
    beast::error_code result;
    start([&result](beast::error_code error, auto&&...) { result = error; });
    io.restart();
    io.run();
    return result;
}

using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using ReplyParser = http::response_parser<http::buffer_body>;

Result<void> failure(const beast::error_code& error, TlsStream& stream) {
    return fail(description(error, stream.native_handle()));
}

// The handshake and the request, its one header the Host.
Result<void> send_request(asio::io_context& io, TlsStream& stream, const Target& target) {
    if (auto error =
            step(io, [&](auto done) { stream.async_handshake(ssl::stream_base::client, done); }))
        return failure(error, stream);
    http::request<http::empty_body> get(http::verb::get, target.path, 11);
    get.set(http::field::host, target.authority);
    if (auto error = step(io, [&](auto done) { http::async_write(stream, get, done); }))
        return failure(error, stream);
    return {};
}

// The final reply's header into `parser`, refused unless it is a success
// in no coding but identity. Interim replies (103 Early Hints, a stray 100
// Continue) come before the final one and are passed over; a 101 switches
// to a protocol that was not asked for and is refused with the rest.
Result<void> read_final_header(asio::io_context& io, TlsStream& stream,
                               beast::flat_buffer& received, std::optional<ReplyParser>& parser,
                               std::optional<std::uint64_t> body_limit) {
    for (int skipped = 0;; ++skipped) {
        parser.emplace();
        parser->header_limit(header_limit);
        // No limit is the largest one: Boost 1.74's parser takes boost::none
        // for a limit that every Content-Length exceeds.
        parser->body_limit(body_limit.value_or(std::numeric_limits<std::uint64_t>::max()));
        if (auto error = step(
                io, [&](auto done) { http::async_read_header(stream, received, *parser, done); }))
            return failure(error, stream);
        const unsigned status = parser->get().result_int();
        if (status / 100 != 1 || status == 101) break;
        if (skipped == max_interim_replies) return fail("Too many interim (1xx) replies");
    }
    const unsigned status = parser->get().result_int();
    if (status < 200 || status > 299) {
        const auto reason = parser->get().reason();
        return fail(refusal(status, std::string_view(reason.data(), reason.size())));
    }
    if (auto coding = unasked_coding(parser->get()))
        return fail("Content-Encoding " + *coding + " was not requested");
    return {};
}

// The body, piece by piece into `sink`, until it ends or the sink has
// enough. It is parsed from bytes read here rather than through Beast's
// composed HTTP reads, whose every layer posts its completion: those cost
// the reactor tens of polls per TLS record, and the download more than
// twice its time.
Result<void> stream_body(asio::io_context& io, TlsStream& stream, beast::flat_buffer& received,
                         ReplyParser& parser, const BodySink& sink) {
    std::vector<char> piece(piece_size);
    while (!parser.is_done()) {
        parser.get().body().data = piece.data();
        parser.get().body().size = piece.size();
        beast::error_code parsed = http::error::need_more;
        if (received.size() > 0) received.consume(parser.put(received.data(), parsed));
        if (parsed == http::error::need_buffer) parsed = {};
        const std::size_t count = piece.size() - parser.get().body().size;
        if (count > 0) {
            auto taken = sink(std::string_view(piece.data(), count));
            if (!taken) return fail(std::move(taken).take_error());
            if (*taken == Take::enough) return {};
        }
        if (parsed != http::error::need_more) {
            if (parsed) return failure(parsed, stream);
            continue;
        }
        std::size_t got = 0;
        auto error = step(io, [&](auto done) {
            stream.async_read_some(received.prepare(piece_size),
                                   [done, &got](beast::error_code error, std::size_t count) {
                                       got = count;
                                       done(error);
                                   });
        });
        received.commit(got);
        if (error == asio::error::eof) parser.put_eof(error);
        if (error) return failure(error, stream);
    }
    return {};
}

// One GET: the name, the connection, the final header, then the body, all
// within the request's one deadline.
Result<void> fetch(const HttpsGet& request, const BodySink& sink, const AnswerHook& answered) {
    const Clock::time_point deadline = Clock::now() + request.deadline;
    auto target = target_of(request.url);
    if (!target) return fail(target.error());
    // The name first: offline, the request fails before any certificate of
    // the bundle is parsed.
    auto endpoints = resolved(*target, deadline);
    if (!endpoints) return fail(endpoints.error());
    ssl::context context(ssl::context::tls_client);
    if (auto configured = configure(context, request.trusted_ca_pem); !configured)
        return configured;

    asio::io_context io(1);
    auto connected = ConnectionRace(io, interleaved(*endpoints), deadline).run();
    if (!connected) return fail(connected.error());
    TlsStream stream(std::move(*connected), context);
    if (auto expected = expect_peer(stream.native_handle(), *target); !expected) return expected;
    beast::get_lowest_layer(stream).expires_at(deadline);
    if (auto sent = send_request(io, stream, *target); !sent) return sent;

    beast::flat_buffer received;
    std::optional<ReplyParser> parser;
    if (auto header = read_final_header(io, stream, received, parser, request.body_limit); !header)
        return header;
    if (answered) {
        if (auto ready = answered(); !ready) return ready;
    }
    return stream_body(io, stream, received, *parser, sink);
}

}  // namespace

void init_https() {
    static std::once_flag once;
    std::call_once(once, [] { ::OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

Result<void> https_get(const HttpsGet& request, const BodySink& sink, const AnswerHook& answered) {
    // Nothing crosses into the worker as an exception: what the TLS context,
    // a thread or a sink throws ends the request with its text.
    try {
        return fetch(request, sink, answered);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

Result<std::string> https_get_body(const HttpsGet& request) {
    std::string body;
    auto fetched = https_get(request, [&](std::string_view bytes) -> Result<Take> {
        body.append(bytes);
        return Take::more;
    });
    if (!fetched) return fail(fetched.error());
    return body;
}

}  // namespace velorn
