// The fixed texts of the report cipher (its diagnostic reports) and of the report envelope
// (its log lines), shared by the code and its tests. Texts with "%s (0x%x)" take the error's
// name and value.
#pragma once

namespace crypto_messages {

// A failure that came as an exception: the operation, then what was caught.
inline constexpr char kCaught[] = "%s: unexpected failure - %s";
// These two end in a colon and a space and take no format arguments.
inline constexpr char kInitReportKeyCaught[] = "InitReportKey failed: ";
inline constexpr char kEncryptReportCaught[] = "EncryptReport failed: ";
// The operations that kCaught names.
inline constexpr char kOperationAcquireContext[] = "AcquireContext";
// Each of these fills the first %s of kCaught.
inline constexpr char kOperationImportKey[] = "ImportKey";
inline constexpr char kOperationEncryptWithImportedKey[] = "EncryptWithImportedKey";
inline constexpr char kOperationSetKeyWithIv[] = "SetKeyWithIv";
inline constexpr char kOperationSetKey[] = "SetKey";
inline constexpr char kOperationDeriveKey[] = "DeriveKey";
inline constexpr char kOperationSetIv[] = "SetIv";
inline constexpr char kOperationEncrypt1[] = "Encrypt(1)";
inline constexpr char kOperationEncrypt2[] = "Encrypt(2)";

// OpenContext reports kAcquireFailed once, with the last error code, after every provider row of
// every pass has failed. ImportCheckedBlob reports kImportFailed. WrapWithImportedKey reports
// kEncryptSizeFailed when the sizing call without a buffer fails, and kEncryptFailed when the
// encryption itself fails.
inline constexpr char kAcquireFailed[] = "CryptAcquireContext failed - %s (0x%x)";
inline constexpr char kImportFailed[] = "CryptImportKey failed - %s (0x%x)";
inline constexpr char kEncryptSizeFailed[] = "CryptEncrypt for determine size failed - %s (0x%x)";
inline constexpr char kEncryptFailed[] = "CryptEncrypt failed - %s (0x%x)";

// Apart from kEncrypt1Failed and kEncrypt2Failed, the texts from here down to the envelope take no
// arguments and are reported as they stand.
inline constexpr char kSetKeyWithIvProvider[] = "SetKeyWithIv: Provider is not valid";
inline constexpr char kSetKeyWithIvKeyBuffer[] = "SetKeyWithIv: Key buffer is not valid";
inline constexpr char kSetKeyWithIvKeySize[] = "SetKeyWithIv: Key size is not valid";
inline constexpr char kSetKeyWithIvIvBuffer[] = "SetKeyWithIv: IV buffer is not valid";
inline constexpr char kSetKeyWithIvIvSize[] = "SetKeyWithIv: IV size is not valid";
inline constexpr char kSetKeyWithIvSetKey[] = "SetKeyWithIv: SetKey failed";
inline constexpr char kSetKeyWithIvSetIv[] = "SetKeyWithIv: SetIv failed";

inline constexpr char kSetKeyProvider[] = "SetKey: Provider is not valid";
inline constexpr char kSetKeyKeyBuffer[] = "SetKey: Key buffer is NULL";
inline constexpr char kSetKeyKeySize[] = "SetKey: Key size is not valid";
inline constexpr char kSetKeyDeriveEncryption[] = "SetKey: unable to derive encryption key";
// PrepareEncryptionKey reports this when CBC mode cannot be set on the encryption key.
inline constexpr char kSetKeyCbc[] = "SetKey: Set CBC mode failed";
inline constexpr char kSetKeyDeriveAuthentication[] = "SetKey: unable to derive authentication key";

inline constexpr char kDeriveProvider[] = "DeriveKey: Provider is not valid";
inline constexpr char kDeriveKeyBuffer[] = "DeriveKey: Key buffer is NULL";
inline constexpr char kDeriveKeySize[] = "DeriveKey: Key size is not valid";
inline constexpr char kDeriveLabelBuffer[] = "DeriveKey: label buffer is NULL";
// Derive returns these four and kDeriveKey as the step that failed. kDeriveHashLabelSize stands
// both for a label length beyond a DWORD and for a failed hash of the four size bytes.
inline constexpr char kDeriveNoHash[] = "DeriveKey: Unable to obtain hash";
inline constexpr char kDeriveHashMaster[] = "DeriveKey: Unable to hash master key";
inline constexpr char kDeriveHashLabelSize[] = "DeriveKey: Unable to hash size of label";
inline constexpr char kDeriveHashLabel[] = "DeriveKey: Unable to hash label";
// DeriveKeyBytes also reports this when the exported blob has an unexpected length or states
// another key length than the one asked for.
inline constexpr char kDeriveKey[] = "DeriveKey: Unable to derive CAPI key";

inline constexpr char kSetIvKey[] = "SetIv: key is not valid";
inline constexpr char kSetIvBuffer[] = "SetIv: IV buffer is NULL";
inline constexpr char kSetIvSize[] = "SetIv: IV block size is not valid";
// UseIv sets the IV first and the mode second, so these two tell which of its two calls failed.
inline constexpr char kSetIvFailed[] = "SetIv: Set IV failed";
inline constexpr char kSetIvCbc[] = "SetIv: Set CBC mode failed";

inline constexpr char kEncrypt1Key[] = "Encrypt(1): Key is not valid";
inline constexpr char kEncrypt1Buffer[] = "Encrypt(1): Buffer is NULL";
inline constexpr char kEncrypt1TooSmall[] = "Encrypt(1): Buffer is too small";
inline constexpr char kEncrypt1NoIv[] = "Encrypt(1): IV has not been set";
// SealChecked reports the HMAC texts in the order of its steps: create the hash, set SHA-1, then
// after the encryption retrieve the value and check its size.
inline constexpr char kEncrypt1HmacCreate[] = "Encrypt(1): unable to create HMAC hash";
inline constexpr char kEncrypt1HmacSet[] = "Encrypt(1): unable to set SHA1 HMAC";
// SealChecked reports this with the CryptoAPI error, or with kBadLen when the needed length does
// not fit a DWORD.
inline constexpr char kEncrypt1Failed[] = "Encrypt(1): CryptEncrypt failed - %s (0x%x)";
inline constexpr char kEncrypt1HmacRetrieve[] = "Encrypt(1): unable to retrieve HMAC";
// The value read back from the hash was not kHmacSize bytes long.
inline constexpr char kEncrypt1HmacSize[] = "Encrypt(1): unexpected HMAC size";

inline constexpr char kEncrypt2Plain[] = "Encrypt(2): Plain text buffer is not valid";
inline constexpr char kEncrypt2Cipher[] = "Encrypt(2): Cipher text buffer is not valid";
inline constexpr char kEncrypt2Overlap[] = "Encrypt(2): Buffers overlap";
inline constexpr char kEncrypt2Prepare[] = "Encrypt(2): Unable to prepare plaintext buffer";
inline constexpr char kEncrypt2Failed[] = "Encrypt(2): Encryption failed - %s (0x%x)";

// Envelope: InitReportKey (error level).
inline constexpr char kAcquireContext[] = "Fail to acquire context";
// The envelope texts take no arguments.
inline constexpr char kCalculatePublicKey[] = "Fail to calculate public key";
inline constexpr char kAllocatePublicKey[] = "Fail to allocate public key";
inline constexpr char kConvertPublicKey[] = "Fail to convert public key";
inline constexpr char kImportPublicKey[] = "Fail to import public key";

// Envelope: EncryptReport (warning level).
inline constexpr char kInitializeKey[] = "Fail to initialize key";
inline constexpr char kSaltOfKey[] = "Fail to make salt of key";
inline constexpr char kCryptKey[] = "Fail to crypt key";
inline constexpr char kReadyData[] = "Fail to ready for crypt data";
inline constexpr char kReadyKey[] = "Fail to ready for crypt key";
inline constexpr char kSetCryptKey[] = "Fail to set crypt key";
inline constexpr char kCalculateData[] = "Fail to calculate crypt data";
inline constexpr char kAllocateData[] = "Fail to allocate crypt data";
inline constexpr char kCrypt[] = "Fail to crypt";

}  // namespace crypto_messages
