// Asio is compiled here once for the whole program (BOOST_ASIO_SEPARATE_COMPILATION is defined
// project-wide); every target that uses Asio links pelko_core_async.
#include <boost/asio/impl/src.hpp>
