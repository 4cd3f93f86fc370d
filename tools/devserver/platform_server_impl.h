// SPDX-License-Identifier: MIT
// Inside of PlatformServer, shared by its lifecycle code and its routes.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "tools/devserver/platform_server.h"
#include "tools/devserver/recording_http_server.h"

namespace box::dev {

struct UpdateOffer {
  std::string version;
  std::string note;
  std::string sig;
  std::string file_name;                     // "setup-<version>.exe"
  std::shared_ptr<const std::string> bytes;  // in memory, or
  std::filesystem::path file;                // streamed from disk
  std::uint64_t size = 0;
};

struct CannedReply {
  int status = 200;
  std::string content_type;
  std::shared_ptr<const std::string> body;
};

struct PlatformServer::Impl {
  // Every field below `mu` is guarded by it.
  mutable std::mutex mu;
  AccountStore accounts;
  std::deque<RecordedRequest> records;
  std::map<std::string, CannedReply> overrides;
  std::string current_version = "1.0.0";
  std::string last_captcha;  // text of the captcha issued last, any session
  std::shared_ptr<const UpdateOffer> offer;
  std::optional<std::string> version_reply;
  std::optional<std::uint64_t> download_cutoff;
  std::function<void(const std::string&)> access_log;
  int port = 0;

  // Set while Stop runs, so long downloads end at once.
  std::atomic<bool> stopping{false};
  // Owned by Start/Stop (not used by request threads).
  std::unique_ptr<RecordingHttpServer> http;
  std::thread listener;

  std::string BaseUrl() const;  // needs mu held

  // Entry point of every request (httplib thread).
  void Dispatch(const httplib::Request& req, httplib::Response& res);
  // The platform's own answer; defined in platform_routes.cpp.
  void Route(const httplib::Request& req, const RecordedRequest& rec,
             httplib::Response& res);

  // Routes, each called with the request's record; mu not held.
  void Login(const RecordedRequest& rec, httplib::Response& res);
  void Register(const RecordedRequest& rec, httplib::Response& res);
  void Captcha(const RecordedRequest& rec, httplib::Response& res);
  void User(const RecordedRequest& rec, httplib::Response& res);
  void Home(const RecordedRequest& rec, httplib::Response& res);
  void Servers(const httplib::Request& req, httplib::Response& res);
  void GameSite(const httplib::Request& req, httplib::Response& res);
  void Version(httplib::Response& res);
  void Logout(const RecordedRequest& rec, httplib::Response& res);
  void Download(const RecordedRequest& rec, const std::string& name,
                httplib::Response& res);
  void Page(const RecordedRequest& rec, const std::string& path,
            httplib::Response& res);
};

// Form fields of an application/x-www-form-urlencoded body ("+" is a space).
std::map<std::string, std::string> ParseForm(const std::string& body);

}  // namespace box::dev
