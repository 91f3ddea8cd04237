// ps_2_0
// A standing picture's cross-fade: texture 0 the old texel A (t0), texture 1 the new texel B (t1),
// f = c0.x. Equal texels stay; a transparent side fades the other; two opaque sides blend by
// f x B.alpha; otherwise the colour moves by b / t with b = f B.alpha, a = A.alpha (1 - f),
// t = b + a (1 - b), and alpha by f. Then x c1 (COLOR_OP 4) or + c1 (COLOR_OP 7), and x the
// vertex colour.
void main() {
  vec4 A = texture(s0, t0.xy);
  vec4 B = texture(s1, t1.xy);
  float f = c[0].x;
  vec4 r;
  if (all(equal(A, B))) {
    r = A;
  } else if (B.a == 0.0) {
    r = vec4(A.rgb, A.a * (1.0 - f));
  } else if (A.a == 0.0) {
    r = vec4(B.rgb, B.a * f);
  } else if (A.a > 0.996 && B.a > 0.996) {
    r = vec4(A.rgb + (B.rgb - A.rgb) * f * B.a, 1.0);
  } else {
    float b = f * B.a;
    float a = A.a * (1.0 - f);
    float t = b + a * (1.0 - b);
    r = vec4(A.rgb + (B.rgb - A.rgb) * b / t, A.a + (B.a - A.a) * f);
  }
#if COLOR_OP == 4
  r.rgb *= c[1].rgb;
#elif COLOR_OP == 7
  r.rgb += c[1].rgb;
#endif
  oC0 = r * v0;
}
