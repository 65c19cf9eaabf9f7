#pragma once
// The document types the program reads, by extension; only the first is
// ever written.
inline constexpr char kVeradureArchiveType[] = "com.tindlewick.ostrelarchive";
inline constexpr char kVeradureZipType[] = "com.tindlewick.ostrelzip";
inline constexpr char kStandardFormatType[] = "com.tindlewick.tsf";

inline constexpr char kVeradureArchiveMimeType[] = "application/x-ostrel";
inline constexpr char kVeradureZipMimeType[] = "application/x-ostrelzip";
inline constexpr char kStandardFormatMimeType[] = "application/x-ostrel-tsf";
