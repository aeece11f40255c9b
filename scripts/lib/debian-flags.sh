# Sourced by package-build.sh and portable-build.sh, not run: Debian's hardening
# flags, as Debian's own packages are built with.
#   debian_flags [FEATURE...]   exports CFLAGS, CXXFLAGS (each with the preprocessor's
#                               flags) and LDFLAGS; FEATUREs as DEB_BUILD_MAINT_OPTIONS
#                               takes them ("reproducible=-fixfilepath")
# A caller takes flags away or adds some with DEB_*_MAINT_STRIP and DEB_*_MAINT_APPEND
# (dpkg-buildflags(1)).
debian_flags() {
  # Debian's by name: a build root unpacked from packages has no default vendor, and
  # dpkg-buildflags would then give no hardening at all.
  local query=(env DEB_VENDOR=Debian DEB_BUILD_MAINT_OPTIONS="hardening=+all${*:+ $*}" dpkg-buildflags --get)
  CFLAGS="$("${query[@]}" CFLAGS) $("${query[@]}" CPPFLAGS)"
  CXXFLAGS="$("${query[@]}" CXXFLAGS) $("${query[@]}" CPPFLAGS)"
  LDFLAGS="$("${query[@]}" LDFLAGS)"
  export CFLAGS CXXFLAGS LDFLAGS
}
