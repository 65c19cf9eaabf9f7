#pragma once
// The file-system service on Linux. Paths go through the platform-text rule
// first (cut at the first NUL; not UTF-8 means no such item). The program's
// folders follow XDG and are looked up on every call.
#include <chrono>

#include "Platform/OVFileSystemDelegate.h"
#include "Services/OVBRGDownloadSessionList.h"

class OVBRGFileSystemDelegate : public OVFileSystemDelegate {
public:
    std::vector<std::string> listFilesWithExtensions(const std::string& folderPath,
                                                     const std::vector<std::string>& extensions) override;
    std::vector<std::string> listFilesMatching(const std::string& folderPath, const std::string& pattern) override;
    bool copyFile(const std::string& sourcePath, const std::string& destinationPath) override;
    bool moveItem(const std::string& sourcePath, const std::string& destinationPath) override;
    bool copyDirectory(const std::string& sourcePath, const std::string& destinationPath) override;
    bool removeFile(const std::string& path) override;
    bool removeDirectory(const std::string& path) override;
    bool fileExists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;

    // The folder that holds the program's executable.
    std::string applicationPath() override;
    std::string appSupportFolderPath() override;
    std::string appSupportSubfolderPath(const std::string& name) override;
    std::string cacheFolderPath() override;
    std::string cacheSubfolderPath(const std::string& name) override;
    std::string platformFolderPathA() override;
    std::string platformFolderPathB() override;
    bool createDirectory(const std::string& path) override;
    std::uint32_t lastModifiedTimestamp(const std::string& path) override;

    std::string pathExtension(const std::string& path) override;
    std::string lastPathComponent(const std::string& path) override;
    std::string parentPath(const std::string& path) override;
    std::string parentPathWithoutExtension(const std::string& path) override;
    std::string relativePath(const std::string& folderPath, const std::string& path) override;
    std::string resolvePath(const std::string& basePath, const std::string& relativePath) override;
    std::string currentDirectoryPath() override;

    std::ofstream openOutputStream(const std::string& path) override;
    // Only regular files open: a folder, a pipe or a device gives a failed
    // stream, so whole-file reads of them fail instead of hanging or
    // allocating what a folder's stream claims as its length.
    std::ifstream openInputStream(const std::string& path) override;
    std::uint64_t fileSize(const std::string& path) override;
    bool filesAreEqual(const std::string& path1, const std::string& path2) override;

    // Zip, image scaling and downloads live in files of their own
    // (OVBRGZipSupport, OVBRGImageScaling, OVBRGDownloads).
    bool zipDirectory(const std::string& folderPath, const std::string& zipPath) override;
    bool zipItems(const std::vector<std::string>& itemPaths, const std::string& zipPath) override;
    bool unzipFile(const std::string& zipPath, const std::string& destinationPath) override;
    std::unique_ptr<OVZipReader> openZip(const std::string& zipPath) override;
    bool scaleImage(const std::string& sourcePath, const std::string& outputPath, std::int32_t maxWidth,
                    std::int32_t maxHeight) override;
    std::vector<std::string> downloadFiles(const std::vector<DownloadFileItem>& items,
                                           std::function<void()> completion) override;
    void cancelDownload(const std::vector<std::string>& requestIds) override;

    // How long each downloaded file may take: it ends within deadline, and
    // fails once it runs slower than lowSpeedBytesPerSecond over a whole
    // lowSpeedWindow. Read when a request starts; tests shorten them.
    struct DownloadTimeLimits {
        std::chrono::milliseconds deadline = std::chrono::hours(1);
        long lowSpeedBytesPerSecond = 1024;
        std::chrono::seconds lowSpeedWindow{60};
    };
    DownloadTimeLimits downloadTimeLimits;

    // The running downloads by request identifier.
    OVBRGDownloadSessionList sessionList;
};
