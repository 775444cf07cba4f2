// A Java program using the library as Java callers do: plain names, checked exceptions that
// javac accepts in a catch, records built without Kotlin's defaults.
import dev.orsena.Excerpt;
import dev.orsena.Orsena;
import dev.orsena.OrsenaException;
import dev.orsena.Verdict;
import dev.orsena.Verification;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;

public class JavaCaller {
    // The body of the first chunk of `id` in a WAV file.
    static byte[] chunk(byte[] wav, String id) throws Exception {
        int at = 12;
        while (!new String(wav, at, 4, "US-ASCII").equals(id)) {
            at += 8 + (((wav[at + 4] & 0xff) | (wav[at + 5] & 0xff) << 8
                | (wav[at + 6] & 0xff) << 16 | (wav[at + 7] & 0xff) << 24) + 1 & ~1);
        }
        int size = (wav[at + 4] & 0xff) | (wav[at + 5] & 0xff) << 8 | (wav[at + 6] & 0xff) << 16 | (wav[at + 7] & 0xff) << 24;
        return java.util.Arrays.copyOfRange(wav, at + 8, at + 8 + size);
    }

    public static void main(String[] args) throws Exception {
        byte[] wav = Files.readAllBytes(Paths.get(args[0]));
        byte[] seed = new byte[32];
        for (int i = 0; i < seed.length; i++) seed[i] = (byte) i;
        byte[] pk = Orsena.publicKey(seed);
        byte[] sealed = Orsena.sealPublic(wav, seed);
        Verification v = Orsena.verify(sealed, List.of(), List.of(pk));
        System.out.println(v.getVerdict() == Verdict.VERIFIED ? "VERIFIED" : "not verified: " + v);

        byte[] key = new byte[32];
        byte[] edited = Orsena.sealCircle(wav, key);
        int data = 12;
        while (!new String(edited, data, 4, "US-ASCII").equals("data")) {
            data += 8 + (((edited[data + 4] & 0xff) | (edited[data + 5] & 0xff) << 8
                | (edited[data + 6] & 0xff) << 16 | (edited[data + 7] & 0xff) << 24) + 1 & ~1);
        }
        edited[data + 8 + 2 * 20000] ^= 1; // one sample in the second second
        Verification w = Orsena.verify(edited, List.of(key), List.of());
        System.out.println(w.getReport().getCheck() + " " + w.getReport().getReason() + " " + w.getModifiedRanges());

        // An excerpt of the public seal's second second, as orsena cut writes it: that chunk's
        // audio under a plain header, then the proof (ORSX: chunk 1, one chunk, the seal).
        byte[] seal = chunk(sealed, "ORSN");
        byte[] audio = java.util.Arrays.copyOfRange(chunk(sealed, "data"), 32000, 64000);
        java.nio.ByteBuffer proof = java.nio.ByteBuffer.allocate(17 + seal.length);
        proof.put("ORSX".getBytes("US-ASCII")).put((byte) 1).putInt(1).putInt(1).putInt(seal.length).put(seal);
        int pad = proof.capacity() & 1;
        java.nio.ByteBuffer clip = java.nio.ByteBuffer.allocate(44 + audio.length + 8 + proof.capacity() + pad)
            .order(java.nio.ByteOrder.LITTLE_ENDIAN);
        clip.put("RIFF".getBytes("US-ASCII")).putInt(clip.capacity() - 8).put("WAVEfmt ".getBytes("US-ASCII"))
            .putInt(16).putShort((short) 1).putShort((short) 1).putInt(16000).putInt(32000).putShort((short) 2)
            .putShort((short) 16).put("data".getBytes("US-ASCII")).putInt(audio.length).put(audio)
            .put("ORSX".getBytes("US-ASCII")).putInt(proof.capacity()).put(proof.array());
        Excerpt x = Orsena.verify(clip.array(), List.of(), List.of(pk)).getExcerpt();
        System.out.println("excerpt: chunk " + x.getFirstChunk() + " of " + x.getOfChunks() + ", " + x.getStartSeconds()
            + " to " + x.getEndSeconds() + " of " + x.getOfSeconds());

        try {
            Orsena.publicKey(java.util.Arrays.copyOf(seed, 31));
        } catch (OrsenaException.InvalidArgument e) {
            System.out.println("InvalidArgument: " + e.getReason());
        }
        try {
            dev.orsena.OrsenaFfi.sealWav(wav, dev.orsena.SealMode.CIRCLE, key, 4294967296L, 0L, 0L, 16000L);
        } catch (IllegalArgumentException e) {
            System.out.println("IllegalArgumentException: " + e.getMessage());
        } catch (OrsenaException e) {
            System.out.println("unexpected " + e);
        }
    }
}
