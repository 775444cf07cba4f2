// A Java program using the library as Java callers do: plain names, checked exceptions that
// javac accepts in a catch, records built without Kotlin's defaults.
import dev.orsena.Orsena;
import dev.orsena.OrsenaException;
import dev.orsena.Verdict;
import dev.orsena.Verification;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;

public class JavaCaller {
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
