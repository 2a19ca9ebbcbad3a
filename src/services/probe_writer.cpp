/*
 * Asks an AI provider for analysis code about one source file and stores text in randomly named
 * files under temp_dir, recording each one for cleanup. generate_analysis_code builds a French
 * prompt around the start of the source, awaits the provider's retrying call and strips an outer
 * code fence. The result passes through absorb_failures, so a failure becomes a warning and
 * nullopt. save_temp_file checks the name parts and creates the file exclusively. cleanup unlinks
 * the recorded names inside temp_dir, then the directory if it is empty. The three operations
 * report errors on config.warning_sink; the constructors throw theirs.
 */
#include "services/probe_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/uuid/uuid_io.hpp>
#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/failure_guard.hpp"
#include "core/warnings.hpp"
#include "host/providers/provider_factory.hpp"
#include "posix/errors.hpp"
#include "services/exclusive_file.hpp"
#include "text/code_fence.hpp"
#include "text/utf8.hpp"

namespace orvane {
namespace {

// Counted in code points through text::first_code_points; a longer source reaches the prompt cut
// to this length.
constexpr std::size_t kPromptSourceLimit = 10'000;

// A slash would let a name part reach outside temp_dir, and a NUL would end the name early at the
// C call; for example, the prefix "../x" is refused.
void check_name_part(std::string_view part, const char* what) {
  if (part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos) {
    throw std::invalid_argument(std::string(what) + " ne doit contenir ni « / » ni caractère nul");
  }
}

std::string analysis_code_prompt(std::string_view language, std::string_view analysis_focus,
                                 std::string_view original_code) {
  std::string prompt =
      "Tu es un expert en analyse de code. Génère du code d'analyse approfondie pour mieux "
      "comprendre et analyser le code suivant.\n\nLangage: ";
  prompt += language;
  prompt += "\nFocus d'analyse: ";
  prompt += analysis_focus;
  prompt += "\n\nCode source à analyser:\n```\n";
  prompt += text::first_code_points(original_code, kPromptSourceLimit);
  prompt +=
      "\n```\n\nGénère du code d'analyse qui:\n1. Explore la structure et les dépendances "
      "internes\n2. Identifie les patterns et anti-patterns\n3. Analyse les flux de données et "
      "de contrôle\n4. Détecte les problèmes potentiels de logique\n5. Vérifie la cohérence des "
      "types et interfaces\n\nIMPORTANT:\n- Génère UNIQUEMENT du code d'analyse, pas d'exemples "
      "d'utilisation\n- Pas de conseils de code à utiliser\n- Focus sur la compréhension et "
      "l'analyse, pas sur l'implémentation\n- Le code généré doit aider à mieux comprendre le "
      "code source, pas à le remplacer\n\nRetourne UNIQUEMENT le code d'analyse généré, sans "
      "explications supplémentaires.";
  return prompt;
}

// The strings are taken by value because the coroutine must own them; the caller's copies may be
// gone before it resumes.
boost::asio::awaitable<std::optional<std::string>> ask_for_code(
    std::shared_ptr<AIProvider> provider, std::string original_code, std::string language,
    std::string analysis_focus) {
  std::string prompt = analysis_code_prompt(language, analysis_focus, original_code);
  const std::string answer = co_await provider->generate_content_with_retry(std::move(prompt));
  co_return std::string(text::without_code_fence(answer));
}

}  // namespace

ProbeWriter::ProbeWriter(AnalysisConfig config)
    : config(std::move(config)),
      temp_dir((std::filesystem::path(this->config.root_dir) / ".analysis_temp").string()) {
  std::filesystem::create_directories(temp_dir);
  ai_provider_ =
      create_ai_provider(this->config.ai_provider, this->config.ai_api_key, this->config.ai_model,
                         this->config.timeout_seconds, this->config.max_retries,
                         ProviderEndpoint{this->config.ai_base_url, this->config.ai_ca_file},
                         this->config.provider_context);
}

ProbeWriter::ProbeWriter(AnalysisConfig config, std::shared_ptr<AIProvider> ai_provider)
    : config(std::move(config)),
      temp_dir((std::filesystem::path(this->config.root_dir) / ".analysis_temp").string()) {
  // Checked before the directory is created, so a null provider leaves nothing on disk.
  if (!ai_provider) throw std::invalid_argument("ai_provider: a provider is required");
  std::filesystem::create_directories(temp_dir);
  ai_provider_ = std::move(ai_provider);
}

boost::asio::awaitable<std::optional<std::string>> ProbeWriter::generate_analysis_code(
    std::string original_code, std::string language, std::string analysis_focus) {
  // Any failure of the request turns into one warning line and an absent result through the
  // lambda.
  co_return co_await absorb_failures(
      ask_for_code(ai_provider_, std::move(original_code), std::move(language),
                   std::move(analysis_focus)),
      [this](const std::string& message) -> std::optional<std::string> {
        warnings::print(config.warning_sink,
                        "Erreur lors de la génération de code d'analyse: " + message);
        return std::nullopt;
      });
}

std::optional<std::string> ProbeWriter::save_temp_file(const std::string& content,
                                                       const std::string& extension,
                                                       const std::string& prefix) {
  try {
    check_name_part(prefix, "le préfixe");
    check_name_part(extension, "l'extension");
    // The textual UUID begins with a block of 8 hex digits; "1b4e28ba-2fa1-..." gives "1b4e28ba".
    const std::string digits = boost::uuids::to_string(uuid_generator_()).substr(0, 8);
    const std::string name = prefix + "_" + digits + "." + extension;
    std::string path = (std::filesystem::path(temp_dir) / name).string();
    // Creation is exclusive, so a clash with an existing name yields nullopt rather than
    // overwriting that file.
    exclusive_file::create(temp_dir, name, content);
    // Recorded only once create has returned, so cleanup never looks for a name whose save failed.
    generated_files_.push_back(path);
    return path;
  } catch (const std::exception& error) {
    warnings::print(
        config.warning_sink,
        std::string("Erreur lors de la sauvegarde du fichier temporaire: ") + error.what());
    return std::nullopt;
  }
}

void ProbeWriter::cleanup() {
  try {
    struct stat status {};
    // lstat rather than stat, so a temp_dir replaced by a symbolic link is seen as the link
    // itself.
    if (::lstat(temp_dir.c_str(), &status) != 0) {
      // With the directory gone, so are the files it held.
      if (errno == ENOENT) return;
      posix::throw_errno(errno);
    }
    // By name inside the directory: a recorded file replaced by a link loses the link only,
    // and a directory replaced by a link is refused.
    for (const std::string& path : generated_files_) {
      // Only the final name is passed, resolved inside temp_dir; a file already gone makes remove
      // return false and is skipped.
      exclusive_file::remove(temp_dir, std::filesystem::path(path).filename().string());
    }
    // A non-directory here can only be reached with no recorded files, since remove would
    // otherwise have thrown; it is left in place.
    if (!S_ISDIR(status.st_mode)) return;
    // ENOTEMPTY or EEXIST means other entries remain, so the directory is kept without a warning.
    if (::rmdir(temp_dir.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
      posix::throw_errno(errno);
  } catch (const std::exception& error) {
    // The first failure ends the pass; generated_files_ is never cleared, so a later call tries
    // the same names again.
    warnings::print(config.warning_sink, std::string("Erreur lors du nettoyage: ") + error.what());
  }
}

}  // namespace orvane
