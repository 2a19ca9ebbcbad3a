/*
 * Builds the French prompts sent to the model for a pull-request review. review_prompt renders the
 * file list with file_line and the dependency reach with blast_lines, then fills kReviewTemplate.
 * It inserts kPartTemplate only when the diff was cut into several parts and kToolsTemplate only
 * when an answer schema is given. retry_prompt wraps an earlier prompt and its validation errors
 * in kRetryTemplate.
 */
#include "host/pr/pr_prompt.hpp"

#include "agents/prompt_template.hpp"

namespace orvane::pr {
namespace {

// The braced names are the placeholders review_prompt fills; {tools_note} sits at the very end, so
// an empty note leaves the last instruction as the prompt's final line.
constexpr std::string_view kReviewTemplate =
    R"tpl(Tu es un expert en revue de code. Analyse cette pull request et produis une revue structurée au format JSON demandé.

Base de comparaison: {base}
{part_note}
Fichiers modifiés:
{files}

Rayon d'impact (fichiers du projet qui dépendent des fichiers modifiés, par niveau):
{blast_radius}

Diff unifié:
```diff
{diff}
```

Instructions pour la revue:
1. Concentre-toi sur les lignes ajoutées ou modifiées (préfixe +) et sur leurs conséquences
2. Cherche les bugs, les failles de sécurité, les erreurs de logique, les problèmes de performance et les tests manquants
3. Tiens compte du rayon d'impact: un changement d'interface, de type ou de comportement dans un fichier dont d'autres dépendent peut casser ces fichiers
4. Signale aussi les suppressions ou renommages qui laissent des références cassées

Format de la réponse:
- file_path: le chemin exact du fichier tel qu'il apparaît ci-dessus (avec des slashes /)
- line_number et line_end: les numéros de ligne dans le NOUVEAU fichier, calculés à partir des en-têtes @@ du diff; laisse-les vides pour une issue qui ne concerne pas une ligne précise
- issue_type: security, bug, performance, style, documentation, logic, test ou best_practice
- severity: critical, high, medium, low ou info
- risk_score: de 0 (aucun risque) à 10 (risque maximal)
- approval_recommendation: APPROVE, REQUEST_CHANGES ou COMMENT
- positive_points et general_suggestions: des phrases courtes

IMPORTANT:
- Réponds uniquement avec un JSON conforme au schéma
- Ne signale que des problèmes réels et vérifiables dans le diff, sans inventer de lignes
- Sois précis, constructif et actionnable{tools_note})tpl";

// Opens with two newlines so the tools paragraph starts apart from the last instruction of
// kReviewTemplate.
constexpr std::string_view kToolsTemplate =
    R"tpl(

Outils: tu peux appeler les fonctions proposées pour lire ou chercher des fichiers du projet (par exemple ceux du rayon d'impact, ou les appelants d'une fonction modifiée) avant de répondre.
Ta réponse finale est uniquement un objet JSON conforme à ce schéma, sans texte autour:
```json
{schema}
```)tpl";

// Its surrounding newlines make it a paragraph of its own between the base line and the file list;
// when the note is empty a single blank line separates them.
constexpr std::string_view kPartTemplate =
    R"tpl(
Cette revue porte sur la partie {part} sur {parts} du diff: les autres parties sont analysées séparément. Ne signale pas ce qui manque dans cette partie s'il peut se trouver dans une autre.
)tpl";

constexpr std::string_view kRetryTemplate =
    R"tpl({prompt}

⚠️ Ta réponse précédente ne respectait pas le schéma:
{errors}

Corrige ces champs et réponds de nouveau avec un JSON conforme au schéma.)tpl";

// One bullet per file: path, language when known, kind of change, then a note for a binary file,
// or a skip reason for an unreviewed file that is not deleted, e.g. "- `old.h`: supprimé".
std::string file_line(const ChangedFile& file) {
  std::string line = "- `" + file.path + "`";
  if (!file.language.empty()) line += " (" + file.language + ")";
  switch (file.kind) {
    case ChangeKind::added:
      line += ": ajouté";
      break;
    case ChangeKind::deleted:
      line += ": supprimé";
      break;
    case ChangeKind::renamed:
      line += ": renommé depuis `" + file.old_path + "`";
      break;
    case ChangeKind::copied:
      line += ": copié depuis `" + file.old_path + "`";
      break;
    case ChangeKind::type_changed:
      line += ": type de fichier changé";
      break;
    case ChangeKind::modified:
      line += ": modifié";
      break;
  }
  if (file.binary) {
    line += " (fichier binaire, non montré)";
  } else if (!file.reviewed() && file.kind != ChangeKind::deleted) {
    line += " (non analysé: " + file.skip_reason + ")";
  }
  return line;
}

std::string blast_lines(const std::vector<BlastEntry>& blast) {
  if (blast.empty()) return "Aucun fichier du projet ne dépend des fichiers modifiés.";
  std::string text;
  for (const BlastEntry& entry : blast) {
    if (!text.empty()) text += '\n';
    text += "- `" + entry.file + "`: " + std::to_string(entry.total()) + " fichier(s)";
    // `shown` spans all levels of one entry, so at most kDependentsShown names appear per changed
    // file in total: with 15 at level 1 and 10 at level 2 it lists 15 and 5, then "... et 5
    // autre(s)".
    std::size_t shown = 0;
    for (const auto& [depth, dependents] : entry.dependents) {
      std::string listed;
      for (const std::string& dependent : dependents) {
        if (shown == kDependentsShown) break;
        if (!listed.empty()) listed += ", ";
        listed += "`" + dependent + "`";
        ++shown;
      }
      // A level whose names were all cut by the limit gets no line at all.
      if (!listed.empty()) text += "\n  - Niveau " + std::to_string(depth) + ": " + listed;
    }
    if (shown < entry.total()) {
      text += "\n  - ... et " + std::to_string(entry.total() - shown) + " autre(s)";
    }
  }
  return text;
}

}  // namespace

std::string review_prompt(const PromptInput& input) {
  std::string files;
  for (const ChangedFile& file : input.files) {
    if (!files.empty()) files += '\n';
    files += file_line(file);
  }
  std::string part_note;
  // Only a split change gets the note, which asks the model not to report what may sit in another
  // part.
  if (input.parts > 1) {
    const std::string part = std::to_string(input.part);
    const std::string parts = std::to_string(input.parts);
    part_note = prompt_template::fill(kPartTemplate, {{"part", part}, {"parts", parts}});
  }
  const std::string blast = blast_lines(input.blast);
  std::string tools_note;
  // An empty schema means a structured call, where pr_run passes the schema with the request
  // rather than in the text.
  if (!input.answer_schema.empty())
    tools_note = prompt_template::fill(kToolsTemplate, {{"schema", input.answer_schema}});
  return prompt_template::fill(kReviewTemplate, {{"base", input.base},
                                                 {"part_note", part_note},
                                                 {"files", files},
                                                 {"blast_radius", blast},
                                                 {"diff", input.diff},
                                                 {"tools_note", tools_note}});
}

// The errors follow `prompt` as given; pr_run passes the first prompt each time, so one retry text
// is never nested inside another.
std::string retry_prompt(std::string_view prompt, const std::vector<FieldError>& errors) {
  std::string listed;
  for (const FieldError& error : errors) {
    if (!listed.empty()) listed += '\n';
    // An empty path means the whole answer, shown as "(racine)".
    listed +=
        "- " + (error.path.empty() ? std::string("(racine)") : error.path) + ": " + error.message;
  }
  return prompt_template::fill(kRetryTemplate, {{"prompt", prompt}, {"errors", listed}});
}

}  // namespace orvane::pr
