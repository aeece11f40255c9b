# Sourced, not run: every upstream source tarball a build takes, pinned. By name: the
# source package (with /SUITE when not trixie's: a newer upstream that only testing
# carries yet), its upstream tarball there, and that tarball's SHA-256, which the
# archive's signed index must name too. The toolkit (bootstrap.sh unpacks it into
# .cache/imgui) is compiled into every program; the others are the libraries that
# libraries.sh builds, for the hosts that list them below.
# shellcheck disable=SC2034 # used by the scripts that source this
declare -A pins=(
  [imgui]="imgui imgui_1.90.1+ds.orig.tar.xz ecce377df0f90b292f15dcbd83d438bddc162b2388c881132bde18c787572a1c"
  [glfw]="glfw3 glfw3_3.4.orig.tar.gz c038d34200234d071fae9345bc455e4a8f2f544ab60150765d7704e08f3dac01"
  [curl]="curl/forky curl_8.22.0.orig.tar.gz d54dd598bf05927a726deb38df31c6a255ba83ff1de57c5d1464dac3ed8f44a1"
  [freetype]="freetype/forky freetype_2.14.3+dfsg.orig.tar.xz dc1bec263a6fffa436029efe6428f601d6b1a0b800837508ee3e49bbab8f1006"
  [libpng]="libpng1.6/forky libpng1.6_1.6.58.orig.tar.gz a9d4df463d36a6e5f9c29bd6f4967312d17e996c1854f3511f833924eb1993cf"
  [zlib]="zlib/forky zlib_1.3.dfsg+really1.3.2.orig.tar.gz 7b6903eb019983987b7112eccf90f1703f1c6c0e0cede36564bf611d19ca579d"
  [httplib]="cpp-httplib cpp-httplib_0.18.7.orig.tar.xz c88f6495da71e778c82c22995b547a92ceb41cc4016f9028df67106a24b9210d"
  [json]="nlohmann-json3 nlohmann-json3_3.11.3.orig.tar.gz 0d8ef5af7f9794e3263480193c491549b2ba6cc74bb018906202ada498a79406"
  [googletest]="googletest googletest_1.16.0.orig.tar.gz 2f54382b5d13d6cd0be2afc524f1e510d37f8ba78c2d439c5bea64ef37e30d01"
  [qrencode]="qrencode qrencode_4.1.1.orig.tar.bz2 e455d9732f8041cf5b9c388e345a641fd15707860f928e94507b1961256a6923"
)
# What each host's libraries are built from, in the order they are built: the Windows
# programs (windows-release.sh) take the JSON library and, for their tests, GoogleTest and
# the HTTP library from the pins too; the Linux build for every distribution
# (portable.sh) takes the HTTP library's header for its local node from the pins, the
# JSON library from its build root's Debian 12 packages. Both build the QR code's encoder
# as a shared library, which ships beside the program.
windows_pins=(zlib libpng freetype glfw curl qrencode googletest json httplib)
linux_pins=(zlib libpng freetype glfw curl qrencode httplib)

# libcurl as the wallet uses it, whatever its TLS library: HTTP/1.1 and HTTPS and nothing
# the wallet does not ask for: no other protocol, no HTTP/2, no authentication, no proxy
# (the wallet goes straight to the node whatever the environment says), no cookies, HSTS,
# alt-svc, DoH, netrc, MIME or WebSockets, no compression and no other library, and no
# trust store of the build host's (the program names the one it finds where it runs). The
# threaded resolver and IPv6 stay: a node may be a name.
curl_options=(
  -DBUILD_STATIC_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_LIBCURL_DOCS=OFF
  -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF -DBUILD_EXAMPLES=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_IPFS=ON -DCURL_DISABLE_WEBSOCKETS=ON -DCURL_ENABLE_SMB=OFF
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_DISABLE_CA_SEARCH=ON
  -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_HTTPSRR=OFF -DUSE_ECH=OFF -DUSE_SSLS_EXPORT=OFF
  -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_BASIC_AUTH=ON -DCURL_DISABLE_BEARER_AUTH=ON
  -DCURL_DISABLE_DIGEST_AUTH=ON -DCURL_DISABLE_KERBEROS_AUTH=ON -DCURL_DISABLE_NEGOTIATE_AUTH=ON
  -DCURL_ENABLE_NTLM=OFF -DCURL_DISABLE_AWS=ON -DCURL_DISABLE_HTTPSIG=ON -DCURL_USE_GSSAPI=OFF -DCURL_USE_GSASL=OFF
  -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_FORM_API=ON
  -DCURL_DISABLE_PARSEDATE=ON -DCURL_DISABLE_SHA512_256=ON -DCURL_DISABLE_BINDLOCAL=ON
  -DCURL_DISABLE_SHUFFLE_DNS=ON -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_GETOPTIONS=ON
  -DCURL_DISABLE_HEADERS_API=ON -DCURL_DISABLE_VERBOSE_STRINGS=ON -DENABLE_UNIX_SOCKETS=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DENABLE_ARES=OFF
)
