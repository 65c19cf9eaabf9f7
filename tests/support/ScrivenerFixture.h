#pragma once
// Scrivener projects written by the tests themselves: a package folder with
// its XML project file (written as plain text here, never through the code
// under test), synopsis files and content files. Nothing comes from a real
// Scrivener installation.
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::test {

struct ScrivItem {
    std::string uuid;
    std::string type = "Text";            // "" writes no Type attribute
    std::string title;                    // "" writes no Title element
    std::string id;                       // the numeric ID; "" writes none
    std::string inner;                    // further XML inside the item (MetaData, Keywords, ...)
    std::optional<std::string> synopsis;  // the synopsis file, where the project kind puts it
    std::optional<std::string> content;   // the text of the item's first RTF paragraph, where the kind puts it
    std::vector<ScrivItem> children;
};

class ScrivProject {
public:
    ScrivProject(std::string parentFolder, std::string name = "Novel")
        : package_(std::move(parentFolder) + "/" + name + ".scriv"), name_(std::move(name)) {}

    bool version2 = false;           // Scrivener 2 layout: synopses under Files/Docs by numeric ID
    std::string version = "2.0";     // the root's Version attribute
    std::string rootAttributes;      // further attributes of the root, written as given
    std::vector<ScrivItem> binder;   // the top level
    std::string settings = StandardSettings();  // XML after the Binder

    const std::string& package() const { return package_; }
    std::string scrivx() const { return package_ + "/" + name_ + ".scrivx"; }
    std::string files(const std::string& relative) const { return package_ + "/Files/" + relative; }
    std::string synopsisPath(const ScrivItem& item) const {
        return version2 ? files("Docs/" + item.id + "_synopsis.txt") : files("Data/" + item.uuid + "/synopsis.txt");
    }
    std::string contentPath(const ScrivItem& item) const {
        return version2 ? files("Docs/" + item.id + ".rtf") : files("Data/" + item.uuid + "/content.rtf");
    }

    // Writes the package afresh (the folder is made when missing).
    void Write() const {
        std::filesystem::create_directories(package_ + "/Files/Data");
        if (version2) {
            std::filesystem::create_directories(package_ + "/Files/Docs");
        }
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScrivenerProject Version=\"" + version + "\"" +
                          (rootAttributes.empty() ? "" : " " + rootAttributes) + ">\n<Binder>\n";
        for (const ScrivItem& item : binder) {
            AppendItem(xml, item);
        }
        xml += "</Binder>\n" + settings + "</ScrivenerProject>\n";
        Save(scrivx(), xml);
    }

    void Lock() const { Save(files("user.lock"), "pid=12\napp_path=Scrivener\n"); }
    void Unlock() const { std::filesystem::remove(files("user.lock")); }

    static std::string Escape(const std::string& text) {
        std::string out;
        for (const char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                default: out += c;
            }
        }
        return out;
    }

    // Keywords 3 "Alpha" (with 10 "Nested" inside), labels -1/0/1, statuses
    // -1/1/2 and four custom fields: a list, a date, a checkbox and a text.
    static std::string StandardSettings() {
        return "<Keywords><Keyword ID=\"3\"><Title>Alpha</Title><Color>0.5 0.5 0.5</Color>"
               "<Children><Keyword ID=\"10\"><Title>Nested</Title></Keyword></Children></Keyword></Keywords>\n"
               "<LabelSettings><Title>Label</Title><Labels><Label ID=\"-1\">No Label</Label>"
               "<Label ID=\"0\" Color=\"0.9 0.2 0.2\">Red</Label><Label ID=\"1\" Color=\"0.2 0.2 0.9\">Blue</Label>"
               "</Labels></LabelSettings>\n"
               "<StatusSettings><Title>Status</Title><StatusItems><Status ID=\"-1\">No Status</Status>"
               "<Status ID=\"1\">To Do</Status><Status ID=\"2\">First Draft</Status></StatusItems></StatusSettings>\n"
               "<CustomMetaDataSettings>"
               "<MetaDataField ID=\"pov\" Type=\"List\"><Title>POV</Title><ListOptions None=\"None\">"
               "<Option ID=\"1\">Anna</Option><Option ID=\"2\">Ben</Option></ListOptions></MetaDataField>"
               "<MetaDataField ID=\"due\" Type=\"Date\" Absolute=\"Yes\" DateType=\"Medium+Time\"><Title>Due</Title>"
               "</MetaDataField>"
               "<MetaDataField ID=\"done\" Type=\"Checkbox\"><Title>Done</Title></MetaDataField>"
               "<MetaDataField ID=\"notes\" Type=\"Text\" Wraps=\"Yes\"><Title>Notes</Title></MetaDataField>"
               "</CustomMetaDataSettings>\n"
               "<UnknownSection Keep=\"yes\"><Thing>kept verbatim</Thing></UnknownSection>\n";
    }

    static void Save(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + path);
        }
    }

private:
    void AppendItem(std::string& xml, const ScrivItem& item) const {
        xml += "<BinderItem UUID=\"" + Escape(item.uuid) + "\"";
        if (!item.id.empty()) {
            xml += " ID=\"" + Escape(item.id) + "\"";
        }
        if (!item.type.empty()) {
            xml += " Type=\"" + Escape(item.type) + "\"";
        }
        xml += " Created=\"2024-03-05 14:07:09 +0100\" Modified=\"2024-03-05 14:07:09 +0100\">";
        if (!item.title.empty()) {
            xml += "<Title>" + Escape(item.title) + "</Title>";
        }
        xml += item.inner;
        if (!item.children.empty()) {
            xml += "<Children>\n";
            for (const ScrivItem& child : item.children) {
                AppendItem(xml, child);
            }
            xml += "</Children>";
        }
        xml += "</BinderItem>\n";
        if (item.synopsis) {
            Save(synopsisPath(item), *item.synopsis);
        }
        if (item.content) {
            Save(contentPath(item),
                 "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\pard\\f0\\fs24 " + *item.content +
                     "\\par Second paragraph.\\par}");
        }
    }

    std::string package_;
    std::string name_;
};

// A UUID of the fixed form the fixtures use: 00000000-0000-4000-8000-0000000000 + two characters.
inline std::string FixtureUuid(const std::string& tail) {
    return "00000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail;
}

}  // namespace ostrel::test
