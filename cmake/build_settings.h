// Build-time settings. The program links the values of the LANTERNFLY_* cache variables;
// the tests link their own values, so one library build serves both.
#pragma once

struct BuildSettings {
  const char* configUrl;         // game configuration document: URL or existing local file
  const char* langUrl;           // multi-language document: URL or existing local file
  const char* reportPublicKey;   // base64 of the 148-byte RSA public key blob
  const char* reportKeyConstant; // 32 ASCII characters
  const char* reportIv;          // 16 ASCII characters
  const char* keyContainer;      // key container name
  long descriptionMultiplier;
  long descriptionModulus;
  const char* publisherKeyFile;  // PEM public key that installers must be signed with
  const char* publisherKeyPem;   // that key's PEM text, read at build time
  // Builds for tests only: the program obeys the environment's test seams (message box answers
  // and trace, document locations). Never in a build made for players.
  bool testHooks;
};

const BuildSettings& GetBuildSettings();
