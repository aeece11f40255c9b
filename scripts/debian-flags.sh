# Sourced by package.sh, release.sh and portable-build.sh, not run: Debian's hardening
# flags, as Debian's own packages are built with.
#   debian_flags [FEATURE...]   exports CFLAGS, CXXFLAGS (each with the preprocessor's
#                               flags) and LDFLAGS; FEATUREs as DEB_BUILD_MAINT_OPTIONS
#                               takes them ("reproducible=-fixfilepath")
# A caller takes flags away or adds some with DEB_*_MAINT_STRIP and DEB_*_MAINT_APPEND
# (dpkg-buildflags(1)).
debian_flags() {
  local options="hardening=+all${*:+ $*}"
  # Debian's by name: a build root unpacked from packages has no default vendor, and
  # dpkg-buildflags would then give no hardening at all.
  flag() { DEB_VENDOR=Debian DEB_BUILD_MAINT_OPTIONS=$options dpkg-buildflags --get "$1"; }
  CFLAGS="$(flag CFLAGS) $(flag CPPFLAGS)"
  CXXFLAGS="$(flag CXXFLAGS) $(flag CPPFLAGS)"
  LDFLAGS="$(flag LDFLAGS)"
  export CFLAGS CXXFLAGS LDFLAGS
}
