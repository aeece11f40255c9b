# Windows packaging: the installer and the zip.
