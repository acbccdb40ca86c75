// Beast and Asio's TLS layer are compiled here once for the whole program
// (BOOST_BEAST_SEPARATE_COMPILATION is defined project-wide).
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
