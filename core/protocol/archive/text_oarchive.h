#pragma once
// Text output archive for settings files and the hub's text records: the text
// a boost writer of library version 10 wrote ("22 serialization::archive 10"
// header, single blanks between tokens, floats and doubles in general
// notation with 8 and 17 significant digits, classic locale). See export.h.

#include <boost/archive/basic_text_oarchive.hpp>
#include <boost/archive/basic_text_oprimitive.hpp>
#include <boost/archive/detail/register_archive.hpp>

#include <ostream>
#include <string>

namespace vexmark::archive {

class TextOArchive : public boost::archive::basic_text_oprimitive<std::ostream>,
                     public boost::archive::basic_text_oarchive<TextOArchive> {
    using Primitive = boost::archive::basic_text_oprimitive<std::ostream>;
    using Base = boost::archive::basic_text_oarchive<TextOArchive>;
    friend class boost::archive::detail::interface_oarchive<TextOArchive>;
    friend class boost::archive::basic_text_oarchive<TextOArchive>;
    friend class boost::archive::save_access;

public:
    // Writes the archive header unless `flags` holds no_header. The archive
    // ends with a newline when it is destroyed, as boost's does.
    explicit TextOArchive(std::ostream& os, unsigned int flags = 0);
    ~TextOArchive() override = default;

    template <class T>
    void save(const T& t) {
        this->newtoken();
        Primitive::save(t);
    }
    void save(const boost::archive::version_type& t) { save(static_cast<unsigned int>(t)); }
    void save(const boost::serialization::item_version_type& t) { save(static_cast<unsigned int>(t)); }
    void save(const float t);
    void save(const double t);
    void save(const char* s);
    void save(const std::string& s);

    template <class T>
    void save_override(const T& t) {
        Base::save_override(t);
    }

    // Object ids follow on the same line.
    void newline() {}

    void save_binary(const void* address, std::size_t count);
};

}  // namespace vexmark::archive

BOOST_SERIALIZATION_REGISTER_ARCHIVE(vexmark::archive::TextOArchive)
