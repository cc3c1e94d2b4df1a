// A local HTTP server for tests (host only): serves fixed answers per path on 127.0.0.1 at a free
// port, answers 404 for every other path, and records every request it receives. An answer can
// redirect, trickle its body or cut it short. Given a certificate and its key, it serves HTTPS.
#pragma once

#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Test_support {

struct Http_response {
  int status = 200;
  std::string body;
  std::string content_encoding;          // sent as Content-Encoding when not empty
  bool truncated = false;                // announce twice the body's length, then drop the connection
  std::string location;                  // sent as Location when not empty (for redirects)
  std::chrono::milliseconds trickle{0};  // when set: one byte of the body per interval, chunked
};

struct Http_request_record {
  std::string path;
  std::string accept_encoding;
  std::string user_agent;
};

class Recording_http_server {
 public:
  Recording_http_server() : Recording_http_server(std::make_unique<httplib::Server>(), "http") {}
  // HTTPS with the certificate (PEM, the chain's further certificates after it) and its key.
  Recording_http_server(const std::filesystem::path& certificate, const std::filesystem::path& key)
      : Recording_http_server(std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str()), "https") {}
  Recording_http_server(const Recording_http_server&) = delete;
  Recording_http_server& operator=(const Recording_http_server&) = delete;
  ~Recording_http_server() {
    server_->stop();
    thread_.join();
  }

  void set(const std::string& path, Http_response response) {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_[path] = std::move(response);
  }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }
  std::vector<Http_request_record> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> result;
    for (const auto& request : requests()) result.push_back(request.path);
    return result;
  }

 private:
  Recording_http_server(std::unique_ptr<httplib::Server> server, std::string scheme)
      : server_(std::move(server)), scheme_(std::move(scheme)) {
    if (!server_->is_valid()) throw std::runtime_error("the test server cannot start (certificate or key?)");
    server_->Get(".*",
                 [this](const httplib::Request& request, httplib::Response& response) { answer(request, response); });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free port for the test server");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
  }

  void answer(const httplib::Request& request, httplib::Response& response) {
    Http_response answer{404, "not found", "", false};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(
          {request.path, request.get_header_value("Accept-Encoding"), request.get_header_value("User-Agent")});
      auto found = responses_.find(request.path);
      if (found != responses_.end()) answer = found->second;
    }
    response.status = answer.status;
    if (!answer.content_encoding.empty()) response.set_header("Content-Encoding", answer.content_encoding);
    if (!answer.location.empty()) response.set_header("Location", answer.location);
    if (answer.trickle.count() > 0) {
      std::string body = answer.body;
      auto interval = answer.trickle;
      response.set_chunked_content_provider("application/octet-stream",
                                            [body, interval](size_t offset, httplib::DataSink& sink) {
                                              if (offset >= body.size()) {
                                                sink.done();
                                                return true;
                                              }
                                              std::this_thread::sleep_for(interval);
                                              return sink.is_writable() && sink.write(body.data() + offset, 1);
                                            });
      return;
    }
    if (!answer.truncated) {
      response.set_content(answer.body, "application/octet-stream");
      return;
    }
    std::string body = answer.body;
    response.set_content_provider(body.size() * 2, "application/octet-stream",
                                  [body](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset >= body.size()) return false;
                                    sink.write(body.data(), body.size());
                                    return true;
                                  });
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Http_response> responses_;
  std::vector<Http_request_record> requests_;
};

// windowBits 31: a gzip member; 15: the zlib stream that HTTP calls "deflate".
inline std::string zlib_compress(const std::string& data, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}
inline std::string gzip(const std::string& data) { return zlib_compress(data, 31); }

// A gzip member that inflates to the prefix, `blanks` blanks and the suffix: a small body that
// decodes to a huge one. Compressed piece by piece, so the inflated text never exists here.
inline std::string gzip_bomb(const std::string& prefix, size_t blanks, const std::string& suffix) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out;
  std::string chunk(1 << 20, ' ');
  char buffer[1 << 16];
  auto feed = [&](const std::string& data, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof(buffer);
      deflate(&stream, flush);
      out.append(buffer, sizeof(buffer) - stream.avail_out);
    } while (stream.avail_out == 0);
  };
  feed(prefix, Z_NO_FLUSH);
  for (size_t left = blanks; left > 0; left -= std::min(left, chunk.size())) {
    if (left < chunk.size()) chunk.resize(left);
    feed(chunk, Z_NO_FLUSH);
  }
  feed(suffix, Z_FINISH);
  deflateEnd(&stream);
  return out;
}
inline std::string http_deflate(const std::string& data) { return zlib_compress(data, 15); }

}  // namespace Test_support
