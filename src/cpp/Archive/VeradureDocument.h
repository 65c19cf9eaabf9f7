#pragma once
// The names of the veradure document format: an indexed archive with the
// blocks "attachments" and "veradure" (in that order, so that the JSON lies
// in the last block), the JSON as the member "veradure3.json", and the
// attachments keyed by the identifiers the web application gives them.
namespace VeradureDocument {

inline constexpr char kAttachmentsBlock[] = "attachments";
inline constexpr char kVeradureBlock[] = "veradure";
inline constexpr char kVeradureMember[] = "veradure3.json";
// The JSON member of the older zip form.
inline constexpr char kV2JsonName[] = "veradure.json";
// Attachments as the web application names them: this, the block, "/" and the identifier.
inline constexpr char kEmbeddedScheme[] = "ostrelEmbedded://";

}  // namespace VeradureDocument
