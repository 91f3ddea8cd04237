// ps_2_0
// Lanczos1 (scaling mode 4): 2 x 2 texels (t0..t3 as in sharp.glsl) weighted by
// w(d) = (sin(pi d) / (pi d))^2, with pi d raised to at least 0.00392; c0 = (W, H).
float weight(float d) {
  float x = max(3.14159265 * d, 0.00392);
  float s = sin(x) / x;
  return s * s;
}
void main() {
  vec4 p00 = texture(s0, t0.xy);
  vec4 p10 = texture(s0, t1.xy);
  vec4 p01 = texture(s0, t2.xy);
  vec4 p11 = texture(s0, t3.xy);
  vec2 f = fract(t0.xy * c[0].xy);
  float wl = weight(f.x), wr = weight(1.0 - f.x);
  float wt = weight(f.y), wb = weight(1.0 - f.y);
  oC0 = (wt * (wl * p00 + wr * p10) + wb * (wl * p01 + wr * p11)) / ((wl + wr) * (wt + wb));
}
